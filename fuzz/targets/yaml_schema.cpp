// A schema YAML file read into its records, and what the graph builder asks of them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tovek_core/diagnostics.h"
#include "tovek_core/project/schema.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovek_core::set_quiet(true);  // duplicate-key warnings
  return 0;
}

// No result is compared; the reads are made only to find inputs that crash them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = tovek_core::project;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = p::parse_schema_file(text);
  // Rejected text is an ordinary outcome, but its error message is still built, since that
  // formatting handles fuzzed content too.
  if (!schema.ok()) {
    (void)schema.error().to_string();
    return 0;
  }
  for (const auto& model : schema->models) {
    (void)model.resolved_latest_version_str();
    for (const auto& t : model.tests) (void)t.test_name();
    for (const auto& c : model.columns)
      for (const auto& t : c.tests) (void)t.test_name();
  }
  // Sources hold their columns one level deeper than models, under tables, and only the column
  // tests are visited here.
  for (const auto& source : schema->sources)
    for (const auto& table : source.tables)
      for (const auto& c : table.columns)
        for (const auto& t : c.tests) (void)t.test_name();
  for (const auto& metric : schema->metrics) {
    (void)metric.metric_refs();
    (void)metric.measure_refs();
  }
  return 0;
}
