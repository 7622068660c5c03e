// A synthetic manifest.json of a chosen size, shaped like what dbt writes: one line, ", " and ": "
// separators, nodes with config, columns, escaped compiled SQL and dependency lists, sources,
// macros, and parent and child maps. Deterministic, so runs compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Appends JSON text straight to one string without a JSON writer, so the quotes, commas and braces
// in the literals have to balance by hand. The length reached so far decides when a growing
// section ends: nodes at 70% of the target, macros at 90%, parent_map at the target itself. The
// sources have a fixed count, so a small target gives a document larger than asked for.
inline std::string make_manifest(size_t target_bytes) {
  std::string out;
  // The loops test the length only before an entry, so text can run past a limit; the extra 1 MiB
  // takes that in and spares the string from moving as it grows.
  out.reserve(target_bytes + (1 << 20));
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  // A xorshift generator: three shifts mix the state, which must start nonzero because zero would
  // map to itself. The result lies in 0 to n - 1, and n must not be 0. The state is captured by
  // reference, so each draw continues one sequence, and adding or removing a draw changes the
  // values after it.
  auto rnd = [&seed](uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  auto name = [](const char* prefix, size_t i) { return std::string(prefix) + std::to_string(i); };
  out += R"({"metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/manifest/v12.json", )"
         R"("dbt_version": "1.10.5", "generated_at": "2025-07-23T19:32:37.357253Z", "env": {}, )"
         R"("project_name": "bench_project", "user_id": null, "send_anonymous_usage_stats": false, )"
         R"("adapter_type": "snowflake"}, "nodes": {)";
  // Nodes take about 70% of the document, macros and maps the rest.
  const size_t nodes_end = target_bytes * 7 / 10;
  // Numbers the models from 0 and ends as their count, which later bounds the parent_map loop.
  size_t n = 0;
  // With a target of 1,000,000 this stops at the first length of 700,000 or more, so the last node
  // may overrun the limit. The separator goes before every node except the first, which leaves no
  // trailing comma.
  while (out.size() < nodes_end) {
    if (n > 0) out += ", ";
    const std::string model = name("model_", n);
    const std::string id = "model.bench_project." + model;
    out += "\"" + id + "\": {\"database\": \"analytics\", \"schema\": \"public_marts\", \"name\": \"" + model +
           "\", \"resource_type\": \"model\", \"package_name\": \"bench_project\", \"path\": \"marts/" + model +
           ".sql\", \"original_file_path\": \"models/marts/" + model + ".sql\", \"unique_id\": \"" + id +
           "\", \"fqn\": [\"bench_project\", \"marts\", \"" + model + "\"], \"alias\": \"" + model +
           "\", \"checksum\": {\"name\": \"sha256\", \"checksum\": "
           "\"eaae13d08e96bac9c531c0be1720c1a96df1b027ddb25711e069ac54fb56b959\"}, \"config\": {\"enabled\": true, "
           "\"alias\": null, \"schema\": \"marts\", \"database\": null, \"tags\": [\"daily\", \"finance\"], "
           "\"meta\": {}, \"materialized\": \"table\", \"persist_docs\": {}, \"post-hook\": [], \"pre-hook\": [], "
           "\"quoting\": {}, \"column_types\": {}, \"full_refresh\": null, \"unique_key\": null, "
           "\"on_schema_change\": \"ignore\", \"grants\": {}, \"packages\": [], \"docs\": {\"show\": true, "
           "\"node_color\": null}, \"contract\": {\"enforced\": false, \"alias_types\": true}, \"lookback\": 1}, "
           "\"tags\": [\"daily\", \"finance\"], \"description\": \"Each record represents one order of a "
           "customer, with its \\\"status\\\" and totals.\", \"columns\": {";
    // Gives 3 to 10 columns. The count is kept because the compiled SQL further down lists the
    // same columns again.
    const size_t ncols = 3 + rnd(8);
    for (size_t c = 0; c < ncols; ++c) {
      if (c > 0) out += ", ";
      const std::string col = name("column_", c);
      out += "\"" + col + "\": {\"name\": \"" + col + "\", \"description\": \"The " + col +
             " of the order.\", \"meta\": {}, \"data_type\": null, \"constraints\": [], \"quote\": null, "
             "\"config\": {\"meta\": {}, \"tags\": []}, \"tags\": [], \"granularity\": null, \"doc_blocks\": []}";
    }
    out += "}, \"meta\": {}, \"group\": null, \"docs\": {\"show\": true, \"node_color\": null}, "
           "\"patch_path\": \"bench_project://models/marts/schema.yml\", \"build_path\": null, "
           "\"unrendered_config\": {\"materialized\": \"table\"}, \"created_at\": 1753299147.5371134, "
           "\"relation_name\": \"\\\"analytics\\\".\\\"public_marts\\\".\\\"" + model + "\\\"\", "
           "\"raw_code\": \"with source as (\\n    select * from {{ ref('stg_" + model + "') }}\\n)\\n"
           "select * from source\", \"language\": \"sql\", \"refs\": [{\"name\": \"stg_" + model +
           "\", \"package\": null, \"version\": null}], \"sources\": [], \"metrics\": [], \"depends_on\": "
           "{\"macros\": [\"macro.dbt.run_query\"], \"nodes\": [";
    // Gives 1 to 4 dependencies; the same one can be drawn twice.
    const size_t ndeps = 1 + rnd(4);
    for (size_t d = 0; d < ndeps; ++d) {
      if (d > 0) out += ", ";
      // The index lies in 0 to n, so no dependency names a model numbered higher than this one,
      // and the divisor is at least 1 even for the first model.
      out += "\"model.bench_project." + name("model_", rnd(n + 1)) + "\"";
    }
    out += "]}, \"compiled_path\": \"target/compiled/bench_project/models/marts/" + model +
           ".sql\", \"compiled\": true, \"compiled_code\": \"with source as (\\n    select\\n";
    // Every line here ends in a comma, so the fixed item "1 as one" has to follow to complete the
    // select list. Line breaks and quotes go out as two-character JSON escapes, which keeps the
    // document on one line.
    for (size_t c = 0; c < ncols; ++c)
      out += "        \\\"" + name("column_", c) + "\\\" as " + name("column_", c) + ",\\n";
    out += "        1 as one\\n    from \\\"analytics\\\".\\\"public_staging\\\".\\\"stg_" + model +
           "\\\"\\n)\\nselect * from source where amount > 10.5 and id <> 0\\n\", \"extra_ctes_injected\": "
           "true, \"extra_ctes\": [], \"contract\": {\"enforced\": false, \"alias_types\": true, \"checksum\": "
           "null}, \"access\": \"protected\", \"constraints\": [], \"version\": null, \"latest_version\": null, "
           "\"deprecation_date\": null}";
    ++n;
  }
  out += "}, \"sources\": {";
  // This count must match the rnd(200) in parent_map, which names table_0 to table_199 and relies
  // on all of them being written here.
  for (size_t s = 0; s < 200; ++s) {
    if (s > 0) out += ", ";
    const std::string table = name("table_", s);
    out += "\"source.bench_project.raw." + table + "\": {\"database\": \"raw\", \"schema\": \"raw\", \"name\": \"" +
           table + "\", \"resource_type\": \"source\", \"package_name\": \"bench_project\", \"path\": "
           "\"models/sources.yml\", \"original_file_path\": \"models/sources.yml\", \"unique_id\": "
           "\"source.bench_project.raw." + table + "\", \"fqn\": [\"bench_project\", \"raw\", \"" + table +
           "\"], \"source_name\": \"raw\", \"source_description\": \"\", \"loader\": \"\", \"identifier\": \"" +
           table + "\", \"quoting\": {\"database\": null, \"schema\": null, \"identifier\": null, \"column\": "
           "null}, \"loaded_at_field\": null, \"freshness\": {\"warn_after\": {\"count\": 12, \"period\": "
           "\"hour\"}, \"error_after\": {\"count\": null, \"period\": null}, \"filter\": null}, \"external\": "
           "null, \"description\": \"\", \"columns\": {}, \"meta\": {}, \"source_meta\": {}, \"tags\": [], "
           "\"config\": {\"enabled\": true}, \"relation_name\": \"raw.raw." + table + "\", \"created_at\": "
           "1753299147.9}";
  }
  out += "}, \"macros\": {";
  const size_t macros_end = target_bytes * 9 / 10;
  size_t m = 0;
  // If nodes and sources have already passed 90% of the target, no macro is written and the
  // section stays an empty object.
  while (out.size() < macros_end) {
    if (m > 0) out += ", ";
    const std::string macro = name("macro_", m);
    out += "\"macro.bench_project." + macro + "\": {\"name\": \"" + macro + "\", \"resource_type\": \"macro\", "
           "\"package_name\": \"bench_project\", \"path\": \"macros/" + macro + ".sql\", \"original_file_path\": "
           "\"macros/" + macro + ".sql\", \"unique_id\": \"macro.bench_project." + macro + "\", \"macro_sql\": "
           "\"{% macro " + macro + "(column_name, precision=2) %}\\n    round(\\n        1.0 * {{ column_name }} "
           "/ 100,\\n        {{ precision }}\\n    )\\n{% endmacro %}\", \"depends_on\": {\"macros\": []}, "
           "\"description\": \"Converts cents to dollars \\u2014 rounded.\", \"meta\": {}, \"docs\": {\"show\": true, "
           "\"node_color\": null}, \"patch_path\": null, \"arguments\": [{\"name\": \"column_name\", \"type\": "
           "null, \"description\": \"\"}], \"created_at\": 1753299146.123, \"supported_languages\": null}";
    ++m;
  }
  out += "}, \"parent_map\": {";
  // Stops at the target length or after the last model, whichever comes first, so the map may
  // cover only the first models. An entry holds one model with an index of at most i and one
  // source, drawn anew and not copied from the dependency lists in nodes.
  for (size_t i = 0; out.size() < target_bytes && i < n; ++i) {
    if (i > 0) out += ", ";
    out += "\"model.bench_project." + name("model_", i) + "\": [\"model.bench_project." +
           name("model_", rnd(i + 1)) + "\", \"source.bench_project.raw." + name("table_", rnd(200)) + "\"]";
  }
  // The first brace closes parent_map and the last one the root object.
  out += "}, \"exposures\": {}, \"metrics\": {}, \"semantic_models\": {}, \"saved_queries\": {}}";
  return out;
}

}  // namespace bench
