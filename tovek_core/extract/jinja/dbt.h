// dbt models rendered with our own versions of dbt's functions. ref(), source() and config()
// record their calls and return placeholder texts; the other names a model commonly uses are
// stand-ins that let the rest of the template render. A model renders twice, with
// is_incremental() false and then true, so that both branches of an incremental block count.
// The macro definitions of the project's macro files, placed in front of every model (the macro
// prefix), make the project's own macros callable, and the ref() and source() calls inside them
// are recorded too.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tovek_core/extract/entry.h"
#include "tovek_core/extract/jinja/engine.h"
#include "tovek_core/extract/records.h"
#include "tovek_core/project/value.h"

namespace tovek_core::extract::jinja {

using Vars = project::Value::Mapping;

// Texts returned by the recording functions and stand-in globals.
inline constexpr std::string_view kRefPlaceholder = "__dbt_ref_{}__";
inline constexpr std::string_view kSourcePlaceholder = "__dbt_source_{}_{}__";
inline constexpr std::string_view kVarUnknown = "__dbt_var_unknown__";
inline constexpr std::string_view kRefArity = "ref() takes 1 or 2 positional arguments";
inline constexpr std::string_view kSourceArity = "source() requires 2 arguments";
inline constexpr std::string_view kConfigPositional = "config() takes no positional arguments";
inline constexpr std::string_view kIsIncrementalArgs = "is_incremental() takes no arguments";

// The top-level {% macro %} blocks of the macro files that compile, alone and together, in the
// given order, each followed by a line feed; the rest of a file's top level is left out, as is a
// file that does not compile. Nothing is rendered.
std::string build_macro_prefix(const std::vector<std::string>& macro_files);

// One render of `template_text` with is_incremental() returning `is_incremental`. Calls recorded
// before a failure stay in the result; `success` is whether the template compiled and rendered.
JinjaRender render_with_incremental(std::string_view template_text, bool is_incremental,
                                    const Vars& vars);

// The two renders of a model (is_incremental() false, then true) with the macro prefix in front,
// merged: the first render's calls, then the second's new ones. `success` only when both ran to
// the end. A prefix that does not compile fails both renders.
JinjaRender extract_via_jinja_with_vars(std::string_view model_sql, std::string_view macro_prefix,
                                        const Vars& vars);

// A compiled macro prefix, shared read-only by the renders of every model of a project.
class CompiledPrefix {
 public:
  explicit CompiledPrefix(std::string text);
  const std::string& text() const { return text_; }
  // False when the text does not compile; every render with this prefix then fails.
  bool ok() const { return ok_; }
  const Template& compiled() const { return compiled_; }

 private:
  std::string text_;
  Template compiled_;
  bool ok_ = true;
};

// As extract_via_jinja_with_vars, with the prefix compiled once beforehand.
JinjaRender extract_with_prefix(std::string_view model_sql, const CompiledPrefix& prefix,
                                const Vars& vars);

// The renderer of the extraction entry points, for one project: its compiled macro prefix and its
// vars, both held for the renderer's lifetime and only read. Safe to call from many threads.
JinjaRenderer make_renderer(std::shared_ptr<const CompiledPrefix> prefix,
                            std::shared_ptr<const Vars> vars);

// The template value of a project variable (null as none, mappings as dicts, ...).
Value to_template_value(const project::Value& v);

}  // namespace tovek_core::extract::jinja
