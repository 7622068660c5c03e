// The unit that builds the benchmarks' shared precompiled header; it has no code of its own.
