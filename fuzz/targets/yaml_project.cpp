// dbt_project.yml read through the project loader, its directory lists resolved and its vars
// fingerprinted as the extraction cache does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/targets/fuzz_dir.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/cache.h"
#include "tovek_core/project/dbt_project.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovek_core::set_quiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = tovek_core::project;
  const auto& dir = fuzz::scratch_dir();
  fuzz::write_scratch_file(dir / p::kProjectFileName,
                           std::string_view(reinterpret_cast<const char*>(data), size));
  auto project = p::DbtProject::load(dir);
  if (!project.ok()) return 0;
  (void)project->resolve_paths(dir);
  (void)tovek_core::extract::vars_hash(project->vars);
  return 0;
}
