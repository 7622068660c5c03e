// A synthetic dbt v12 manifest.json of about a chosen size, for whole-load benchmarks: models with
// compiled SQL of several CTEs and joins, documented columns, two generic tests per model, sources,
// exposures, macros, and parent and child maps. Written the way dbt writes it (one line, ", " and
// ": " separators). Deterministic, so runs compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace bench {

// Tallies filled in while the document is written. An edge is one entry in a dependency list: a
// model adds one per upstream, repeats included, a test adds one and an exposure adds three.
struct SynthManifestCounts {
  std::size_t models = 0, tests = 0, sources = 0, exposures = 0, macros = 0, edges = 0;
};

namespace synth_detail {

// A xorshift generator whose whole state is one number. make_synth_manifest creates a new one per
// call, so equal targets start from the same sequence. The start value must be nonzero, because
// zero would stay zero.
class Rng {
 public:
  // Returns a value in 0 to n - 1; n must not be 0. Each call advances the state, so the number
  // and order of calls are part of what fixes the output.
  std::uint64_t next(std::uint64_t n) {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_ % n;
  }

 private:
  std::uint64_t s_ = 0x2545f4914f6cdd1dull;
};

// Appends s as a complete JSON string, with both quotes, so callers leave the quotes out of the
// text around it. Only quote, backslash, newline and tab are escaped; other bytes pass through
// unchanged, so s must hold no other control characters.
inline void put_escaped(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

// The table must keep 16 entries, because column_name and the model descriptions index it modulo
// 16.
inline constexpr std::string_view kWords[] = {
    "order",   "customer", "payment", "invoice", "product", "line_item", "refund", "shipment",
    "account", "session",  "event",   "campaign", "discount", "fulfillment", "variant", "tax"};
// Ten entries, matching the modulo 10 in column_name.
inline constexpr std::string_view kSuffix[] = {"id", "amount", "created_at", "updated_at", "status",
                                              "count", "name", "type", "is_deleted", "currency"};

// Builds a name from the two numbers alone, so SQL, column docs and tests can each recompute it
// and agree. Within one model the names are distinct: the suffix fixes c % 10 and the trailing
// number fixes c / 10. For model 3 and c = 12, (3 + 84) % 16 = 7 gives shipment, 12 % 10 = 2 gives
// created_at, and the result is shipment_created_at_1.
inline std::string column_name(std::size_t model, std::size_t c) {
  std::string s(kWords[(model + c * 7) % 16]);
  s += '_';
  s += kSuffix[c % 10];
  if (c >= 10) s += "_" + std::to_string(c / 10);
  return s;
}

}  // namespace synth_detail

// Returns the document; `counts` (optional) receives what it holds.
inline std::string make_synth_manifest(std::size_t target_bytes, SynthManifestCounts* counts = nullptr) {
  using namespace synth_detail;
  Rng rnd;
  SynthManifestCounts k;
  std::string out;
  out.reserve(target_bytes + (8u << 20));
  const std::string pkg = "acme_analytics";
  out += R"({"metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/manifest/v12.json", )"
         R"("dbt_version": "1.10.5", "generated_at": "2025-07-23T19:32:37.357253Z", )"
         R"("invocation_id": "8f0a6b1e-3c2d-4e5f-9a8b-7c6d5e4f3a2b", "env": {}, )"
         R"("project_name": "acme_analytics", "project_id": "4bd3b5a2f9e1c0d7a6b5c4d3e2f1a0b9", )"
         R"("user_id": null, "send_anonymous_usage_stats": false, "adapter_type": "snowflake"}, "nodes": {)";

  // Sources come first in dependency order: models at the bottom read from them.
  const std::size_t n_sources_hint = 400;
  // Source 43 becomes source.acme_analytics.raw_3.table_43. The relation name has to come after
  // the last dot, since the SQL below cuts it out there.
  auto source_id = [&](std::size_t s) { return "source." + pkg + ".raw_" + std::to_string(s % 20) + ".table_" + std::to_string(s); };
  // The model number has to stay the part after the last underscore, because child_map parses it
  // back from there.
  auto model_id = [&](std::size_t m) { return "model." + pkg + ".mdl_" + std::to_string(m); };

  std::vector<std::vector<std::string>> parents;  // per node written, its dependencies
  // Runs parallel to parents: ids[i] owns parents[i], so the two must be pushed together. Both
  // maps at the end are built from this pair.
  std::vector<std::string> ids;
  bool first = true;
  const std::size_t nodes_end = target_bytes * 66 / 100;
  // Declared outside the loop and cleared for each model, so their storage can be reused.
  std::string sql, cols, deps;
  // One pass writes a model and its two tests, and the length is tested only between passes, so
  // the section can overrun 66% of the target by that much.
  for (std::size_t m = 0; out.size() < nodes_end; ++m) {
    const std::string name = "mdl_" + std::to_string(m);
    const std::string id = model_id(m);
    // Gives 6 to 35 columns.
    const std::size_t ncols = 6 + rnd.next(30);
    // Upstream: sources for the first models, then earlier models (and now and then a source).
    std::vector<std::string> up;
    // Gives 1 to 4 upstreams. It is never 0, which the divisions by up.size() and the uses of
    // up[0] depend on.
    const std::size_t nup = 1 + rnd.next(4);
    for (std::size_t u = 0; u < nup; ++u) {
      // Models 0 to 49 read only sources, and later ones take a source about once in eight draws.
      // Otherwise the parent is one of the up to 400 models just before: model 60 can draw 59 down
      // to 0, model 1000 can draw 999 down to 600. A parent number is thus below m, so the graph
      // has no cycles. The same parent can come up twice.
      if (m < 50 || rnd.next(8) == 0) up.push_back(source_id(rnd.next(n_sources_hint)));
      else up.push_back(model_id(m - 1 - rnd.next(m < 400 ? m : 400)));
    }
    // Compiled SQL: one CTE per upstream relation, a join, and the projected columns.
    sql.clear();
    sql += "with ";
    for (std::size_t u = 0; u < up.size(); ++u) {
      if (u) sql += ",\n\n";
      // The text after the last dot, such as table_43 or mdl_7.
      const std::string rel = up[u].substr(up[u].rfind('.') + 1);
      sql += "cte_" + std::to_string(u) + " as (\n    select\n";
      // Each CTE must supply every position the final select asks of it, at most (ncols - 1) /
      // up.size(). With 10 columns and 3 upstreams a CTE lists positions 0 to 4, and the select
      // needs no more than 3.
      for (std::size_t c = 0; c < ncols / up.size() + 2; ++c)
        sql += "        " + column_name(m + u, c) + ",\n";
      // This last item has no comma and so ends the list; the outer where clause reads it from
      // cte_0.
      sql += "        _fivetran_synced\n    from \"ANALYTICS\".\"PUBLIC_STAGING\".\"" + rel +
             "\"\n    where not coalesce(_fivetran_deleted, false)\n)";
    }
    sql += "\n\nselect\n";
    // Deals the output columns out over the CTEs in turn. With 3 upstreams, column 7 comes from
    // cte_1 at position 2. The model argument m + c % up.size() repeats the m + u used inside that
    // CTE, so the name read is one it selects, and the alias is the name documented under columns.
    for (std::size_t c = 0; c < ncols; ++c) {
      sql += "    cte_" + std::to_string(c % up.size()) + "." + column_name(m + c % up.size(), c / up.size()) +
             " as " + column_name(m, c) + (c + 1 < ncols ? ",\n" : "\n");
    }
    sql += "from cte_0\n";
    // Starts at 1 because cte_0 is already in the from clause; a model with one upstream gets no
    // join. The join keys are position 0 of each CTE, which is present in all of them.
    for (std::size_t u = 1; u < up.size(); ++u)
      sql += "left join cte_" + std::to_string(u) + "\n    on cte_0." + column_name(m, 0) + " = cte_" +
             std::to_string(u) + "." + column_name(m + u, 0) + "\n";
    sql += "where cte_0." + column_name(m, 0) + " is not null\n  and cte_0._fivetran_synced > dateadd(day, -3, current_date)";

    cols.clear();
    // Uses the same column_name(m, c) as the aliases in the final select, so the documented
    // columns are exactly those the SQL returns.
    for (std::size_t c = 0; c < ncols; ++c) {
      if (c) cols += ", ";
      const std::string col = column_name(m, c);
      cols += "\"" + col + "\": {\"name\": \"" + col + "\", \"description\": \"The " + col +
              " of the record, as delivered by the source system.\", \"meta\": {}, \"data_type\": null, "
              "\"constraints\": [], \"quote\": null, \"config\": {\"meta\": {}, \"tags\": []}, \"tags\": [], "
              "\"granularity\": null, \"doc_blocks\": []}";
    }
    deps.clear();
    for (std::size_t u = 0; u < up.size(); ++u) {
      if (u) deps += ", ";
      // The ids hold only letters, digits, dots and underscores, so they can be quoted without
      // escaping.
      deps += "\"" + up[u] + "\"";
    }
    // Only models need this test; the tests below follow a model and start with their own
    // separator.
    if (!first) out += ", ";
    first = false;
    // Writes the node up to raw_code. Models 0, 3, 6 and so on are configured as views, the rest
    // as tables.
    out += "\"" + id + "\": {\"database\": \"ANALYTICS\", \"schema\": \"PUBLIC_MARTS\", \"name\": \"" + name +
           "\", \"resource_type\": \"model\", \"package_name\": \"" + pkg + "\", \"path\": \"marts/" + name +
           ".sql\", \"original_file_path\": \"models/marts/" + name + ".sql\", \"unique_id\": \"" + id +
           "\", \"fqn\": [\"" + pkg + "\", \"marts\", \"" + name + "\"], \"alias\": \"" + name +
           "\", \"checksum\": {\"name\": \"sha256\", \"checksum\": "
           "\"eaae13d08e96bac9c531c0be1720c1a96df1b027ddb25711e069ac54fb56b959\"}, \"config\": {\"enabled\": true, "
           "\"alias\": null, \"schema\": \"marts\", \"database\": null, \"tags\": [\"nightly\", \"finance\"], "
           "\"meta\": {\"owner\": \"data-platform\"}, \"group\": null, \"materialized\": \"" +
           std::string(m % 3 ? "table" : "view") +
           "\", \"incremental_strategy\": null, \"batch_size\": null, \"lookback\": 1, \"begin\": null, "
           "\"persist_docs\": {}, \"post-hook\": [], \"pre-hook\": [], \"quoting\": {}, \"column_types\": {}, "
           "\"full_refresh\": null, \"unique_key\": null, \"on_schema_change\": \"ignore\", "
           "\"on_configuration_change\": \"apply\", \"grants\": {}, \"packages\": [], \"docs\": {\"show\": true, "
           "\"node_color\": null}, \"contract\": {\"enforced\": false, \"alias_types\": true}, \"event_time\": null, "
           "\"concurrent_batches\": null, \"access\": \"protected\"}, \"tags\": [\"nightly\", \"finance\"], "
           "\"description\": \"Each record is one " + std::string(kWords[m % 16]) +
           ", joined with its \\\"upstream\\\" facts.\", \"columns\": {" + cols +
           "}, \"meta\": {\"owner\": \"data-platform\"}, \"group\": null, \"docs\": {\"show\": true, \"node_color\": null}, "
           "\"patch_path\": \"" + pkg + "://models/marts/schema.yml\", \"build_path\": null, "
           "\"unrendered_config\": {\"materialized\": \"table\", \"tags\": [\"nightly\", \"finance\"]}, "
           "\"created_at\": 1753299147.5371134, \"relation_name\": \"ANALYTICS.PUBLIC_MARTS." + name +
           "\", \"raw_code\": ";
    // Names only the first upstream; depends_on carries the full list.
    std::string raw = "{{ config(materialized='table') }}\n\nselect * from {{ ref('" +
                      up[0].substr(up[0].rfind('.') + 1) + "') }}";
    put_escaped(out, raw);
    out += ", \"doc_blocks\": [], \"language\": \"sql\", \"refs\": [], \"sources\": [], \"metrics\": [], "
           "\"functions\": [], \"depends_on\": {\"macros\": [\"macro.dbt_utils.star\", \"macro." + pkg +
           ".cents_to_dollars\"], \"nodes\": [" + deps + "]}, \"compiled_path\": \"target/compiled/" + pkg +
           "/models/marts/" + name + ".sql\", \"compiled\": true, \"compiled_code\": ";
    // sql holds real newlines and quotes until here, so it must pass through put_escaped to stay
    // valid JSON on one line.
    put_escaped(out, sql);
    out += ", \"extra_ctes_injected\": true, \"extra_ctes\": [], \"contract\": {\"enforced\": false, "
           "\"alias_types\": true, \"checksum\": null}, \"access\": \"protected\", \"constraints\": [], "
           "\"version\": null, \"latest_version\": null, \"deprecation_date\": null, \"primary_key\": [\"" +
           column_name(m, 0) + "\"], \"time_spine\": null}";
    // Models must be pushed in number order, because child_map takes the nth model id it meets to
    // be model n.
    ids.push_back(id);
    parents.push_back(up);
    ++k.models;
    k.edges += up.size();

    // Two generic tests on the first column.
    for (std::string_view kind : {std::string_view("unique"), std::string_view("not_null")}) {
      const std::string col = column_name(m, 0);
      const std::string tname = std::string(kind) + "_" + name + "_" + col;
      // The number keeps test ids distinct: unique gets the odd value and not_null the even one.
      // Model 3 gives 1000000007 and 1000000006.
      const std::string tid = "test." + pkg + "." + tname + "." + std::to_string(1000000000 + m * 2 + (kind == "unique"));
      // Both queries contain real newlines and are escaped when written below.
      const std::string tsql = kind == "unique"
                                   ? "\n    \n    \n\nselect\n    " + col + " as unique_field,\n    count(*) as n_records\n\nfrom ANALYTICS.PUBLIC_MARTS." + name + "\nwhere " + col + " is not null\ngroup by " + col + "\nhaving count(*) > 1\n\n\n"
                                   : "\n    \n    \n\n\n\nselect " + col + "\nfrom ANALYTICS.PUBLIC_MARTS." + name + "\nwhere " + col + " is null\n\n\n";
      out += ", \"" + tid + "\": {\"database\": \"ANALYTICS\", \"schema\": \"PUBLIC_dbt_test__audit\", \"name\": \"" +
             tname + "\", \"resource_type\": \"test\", \"package_name\": \"" + pkg + "\", \"path\": \"" + tname +
             ".sql\", \"original_file_path\": \"models/marts/schema.yml\", \"unique_id\": \"" + tid +
             "\", \"fqn\": [\"" + pkg + "\", \"marts\", \"" + tname + "\"], \"alias\": \"" + tname +
             "\", \"checksum\": {\"name\": \"none\", \"checksum\": \"\"}, \"config\": {\"enabled\": true, \"alias\": null, "
             "\"schema\": \"dbt_test__audit\", \"database\": null, \"tags\": [], \"meta\": {}, \"group\": null, "
             "\"materialized\": \"test\", \"severity\": \"ERROR\", \"store_failures\": null, \"store_failures_as\": null, "
             "\"where\": null, \"limit\": null, \"fail_calc\": \"count(*)\", \"warn_if\": \"!= 0\", \"error_if\": \"!= 0\"}, "
             "\"tags\": [], \"description\": \"\", \"columns\": {}, \"meta\": {}, \"group\": null, \"docs\": {\"show\": true, "
             "\"node_color\": null}, \"patch_path\": null, \"build_path\": null, \"unrendered_config\": {}, "
             "\"created_at\": 1753299145.5390463, \"relation_name\": null, \"raw_code\": \"{{ test_" + std::string(kind) +
             "(**_dbt_generic_test_kwargs) }}\", \"doc_blocks\": [], \"language\": \"sql\", \"refs\": [{\"name\": \"" + name +
             "\", \"package\": null, \"version\": null}], \"sources\": [], \"metrics\": [], \"depends_on\": {\"macros\": "
             "[\"macro.dbt.test_" + std::string(kind) + "\", \"macro.dbt.get_where_subquery\"], \"nodes\": [\"" + id +
             "\"]}, \"compiled_path\": \"target/compiled/" + pkg + "/models/marts/schema.yml/" + tname +
             ".sql\", \"compiled\": true, \"compiled_code\": ";
      put_escaped(out, tsql);
      out += ", \"extra_ctes_injected\": true, \"extra_ctes\": [], \"contract\": {\"enforced\": false, \"alias_types\": "
             "true, \"checksum\": null}, \"column_name\": \"" + col + "\", \"file_key_name\": \"models." + name +
             "\", \"attached_node\": \"" + id + "\", \"test_metadata\": {\"name\": \"" + std::string(kind) +
             "\", \"kwargs\": {\"column_name\": \"" + col + "\", \"model\": \"{{ get_where_subquery(ref('" + name +
             "')) }}\"}, \"namespace\": null}}";
      ids.push_back(tid);
      // A test has its model as sole parent, in line with the one edge counted for it.
      parents.push_back({id});
      ++k.tests;
      ++k.edges;
    }
  }

  out += "}, \"sources\": {";
  // All sources are written whether or not a model reads them, so an id drawn earlier is sure to
  // exist here.
  for (std::size_t s = 0; s < n_sources_hint; ++s) {
    if (s) out += ", ";
    const std::string table = "table_" + std::to_string(s);
    const std::string src = "raw_" + std::to_string(s % 20);
    const std::string id = source_id(s);
    std::string scols;
    for (std::size_t c = 0; c < 12; ++c) {
      if (c) scols += ", ";
      const std::string col = column_name(s, c);
      scols += "\"" + col + "\": {\"name\": \"" + col + "\", \"description\": \"\", \"meta\": {}, \"data_type\": null, "
               "\"constraints\": [], \"quote\": null, \"config\": {\"meta\": {}, \"tags\": []}, \"tags\": [], "
               "\"granularity\": null, \"doc_blocks\": []}";
    }
    out += "\"" + id + "\": {\"database\": \"RAW\", \"schema\": \"" + src + "\", \"name\": \"" + table +
           "\", \"resource_type\": \"source\", \"package_name\": \"" + pkg + "\", \"path\": \"models/staging/sources.yml\", "
           "\"original_file_path\": \"models/staging/sources.yml\", \"unique_id\": \"" + id + "\", \"fqn\": [\"" + pkg +
           "\", \"staging\", \"" + src + "\", \"" + table + "\"], \"source_name\": \"" + src +
           "\", \"source_description\": \"Rows replicated by the loader.\", \"loader\": \"fivetran\", \"identifier\": \"" +
           table + "\", \"quoting\": {\"database\": null, \"schema\": null, \"identifier\": null, \"column\": null}, "
           "\"loaded_at_field\": \"_fivetran_synced\", \"loaded_at_query\": null, \"freshness\": {\"warn_after\": "
           "{\"count\": 24, \"period\": \"hour\"}, \"error_after\": {\"count\": 48, \"period\": \"hour\"}, \"filter\": null}, "
           "\"external\": null, \"description\": \"Raw " + table + " rows.\", \"columns\": {" + scols +
           "}, \"meta\": {}, \"source_meta\": {}, \"tags\": [], \"config\": {\"enabled\": true, \"event_time\": null, "
           "\"freshness\": null}, \"patch_path\": null, \"unrendered_config\": {}, \"relation_name\": \"RAW." + src + "." +
           table + "\", \"created_at\": 1753299147.9, \"unrendered_database\": null, \"unrendered_schema\": null, "
           "\"doc_blocks\": []}";
    // Sources are counted but not added to ids. They show up in parent_map as parents only and get
    // no key of their own in either map.
    ++k.sources;
  }

  out += "}, \"macros\": {";
  const std::size_t macros_end = target_bytes * 85 / 100;
  // Fills up to 85% of the target, leaving the rest for exposures and the two maps. Those grow
  // with the number of models and are not cut to fit, so the final size is only near the target.
  for (std::size_t m = 0; out.size() < macros_end; ++m) {
    if (m) out += ", ";
    const std::string macro = "macro_" + std::to_string(m);
    const std::string id = "macro." + pkg + "." + macro;
    out += "\"" + id + "\": {\"name\": \"" + macro + "\", \"resource_type\": \"macro\", \"package_name\": \"" + pkg +
           "\", \"path\": \"macros/" + macro + ".sql\", \"original_file_path\": \"macros/" + macro +
           ".sql\", \"unique_id\": \"" + id + "\", \"macro_sql\": ";
    put_escaped(out, "{% macro " + macro + "(column_name, precision=2) -%}\n    {{ return(adapter.dispatch('" + macro +
                         "', 'acme_analytics')(column_name, precision)) }}\n{%- endmacro %}\n\n{% macro default__" +
                         macro + "(column_name, precision) -%}\n    round(1.0 * {{ column_name }} / 100, {{ precision }})\n{%- endmacro %}");
    // The dash is already a JSON escape and goes straight to out; put_escaped would double its
    // backslash.
    out += ", \"depends_on\": {\"macros\": [\"macro.dbt.default__round\"]}, \"description\": \"Converts cents to "
           "dollars \\u2014 rounded.\", \"meta\": {}, \"docs\": {\"show\": true, \"node_color\": null}, \"patch_path\": null, "
           "\"arguments\": [{\"name\": \"column_name\", \"type\": null, \"description\": \"\"}], \"created_at\": "
           "1753299146.123, \"supported_languages\": null}";
    ++k.macros;
  }

  out += "}, \"docs\": {}, \"exposures\": {";
  // One exposure per 50 models, plus one: 120 models give 3.
  const std::size_t n_exposures = k.models / 50 + 1;
  for (std::size_t e = 0; e < n_exposures; ++e) {
    if (e) out += ", ";
    const std::string name = "dashboard_" + std::to_string(e);
    const std::string id = "exposure." + pkg + "." + name;
    std::vector<std::string> up;
    // Three draws over all models, where repeats are possible.
    for (std::size_t u = 0; u < 3; ++u) up.push_back(model_id(rnd.next(k.models)));
    std::string d;
    for (std::size_t u = 0; u < up.size(); ++u) d += (u ? ", \"" : "\"") + up[u] + "\"";
    out += "\"" + id + "\": {\"name\": \"" + name + "\", \"resource_type\": \"exposure\", \"package_name\": \"" + pkg +
           "\", \"path\": \"exposures.yml\", \"original_file_path\": \"models/exposures.yml\", \"unique_id\": \"" + id +
           "\", \"fqn\": [\"" + pkg + "\", \"" + name + "\"], \"type\": \"dashboard\", \"owner\": {\"email\": "
           "\"bi@example.com\", \"name\": \"BI team\"}, \"description\": \"Weekly revenue.\", \"label\": \"Dashboard " +
           std::to_string(e) + "\", \"maturity\": \"high\", \"meta\": {}, \"tags\": [], \"config\": {\"enabled\": true, "
           "\"tags\": [], \"meta\": {}}, \"unrendered_config\": {}, \"url\": \"https://bi.example.com/d/" +
           std::to_string(e) + "\", \"depends_on\": {\"macros\": [], \"nodes\": [" + d +
           "]}, \"refs\": [], \"sources\": [], \"metrics\": [], \"created_at\": 1753299148.2}";
    // Exposures join ids after all models and tests, so they come last in both maps and in each
    // list of children.
    ids.push_back(id);
    parents.push_back(up);
    ++k.exposures;
    k.edges += up.size();
  }

  out += "}, \"metrics\": {}, \"groups\": {}, \"selectors\": {}, \"disabled\": {}, \"parent_map\": {";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + ids[i] + "\": [";
    // Parents are listed as drawn, repeats included, to match depends_on.
    for (std::size_t u = 0; u < parents[i].size(); ++u) out += (u ? ", \"" : "\"") + parents[i][u] + "\"";
    out += "]";
  }
  out += "}, \"child_map\": {";
  // Children listed per parent, in the order the children were written.
  {
    // Indexed by position in ids and holding positions in ids, which avoids copying the id
    // strings.
    std::vector<std::vector<std::size_t>> children(ids.size());
    std::vector<std::size_t> model_pos(k.models);
    // Maps a model number to its position in ids. Two tests follow each model, so mdl_2 sits at
    // position 6.
    for (std::size_t i = 0, m = 0; i < ids.size() && m < k.models; ++i)
      if (ids[i].compare(0, 6, "model.") == 0) model_pos[m++] = i;
    // Turns the parent lists round. The number after the last underscore, 12 in
    // model.acme_analytics.mdl_12, leads through model_pos to the parent's list. Source parents
    // are skipped, having no position in ids. Walking i upwards is what keeps the children in
    // written order.
    for (std::size_t i = 0; i < ids.size(); ++i)
      for (const std::string& p : parents[i])
        if (p.compare(0, 6, "model.") == 0) children[model_pos[std::stoul(p.substr(p.rfind('_') + 1))]].push_back(i);
    bool first_child = true;
    // Every id gets a key; tests and exposures, which nothing depends on here, get an empty list.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!first_child) out += ", ";
      first_child = false;
      out += "\"" + ids[i] + "\": [";
      for (std::size_t c = 0; c < children[i].size(); ++c) out += (c ? ", \"" : "\"") + ids[children[i][c]] + "\"";
      out += "]";
    }
  }
  out += "}, \"group_map\": {}, \"saved_queries\": {}, \"semantic_models\": {}, \"unit_tests\": {}}";
  // The caller's struct is replaced as a whole, so counts from an earlier call do not add up.
  if (counts) *counts = k;
  return out;
}

// ---- copies of a real manifest -----------------------------------------------------------

namespace replica_detail {

// Dots and quotes are left out, so a qualified name splits into its parts. The test is plain ASCII
// and does not depend on the locale.
inline bool identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// Applied both to the stored names and to each word looked up, so the two compare without regard
// to ASCII case.
inline std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// `sql` with every relation name of `renamed` (lower case) read as a relation renamed by
// `suffix`: a name after a dot (`schema.name`, `"schema"."name"`, `` `db`.`name` ``) and the
// CTE that inlines an ephemeral model (`__dbt__cte__name`). Compiled SQL names every model it
// reads so; a column spelt like a model after its table's name is renamed too, which changes
// that one answer of the copy but none of the work.
inline std::string rename_relations(std::string_view sql, const std::set<std::string>& renamed,
                                    std::string_view suffix) {
  constexpr std::string_view kEphemeral = "__dbt__cte__";
  std::string out;
  out.reserve(sql.size() + 64);
  // Each pass either copies one separator or takes one whole word, so i moves forward and no text
  // is read twice. Matching whole words keeps orders_items unchanged when only orders is in the
  // set.
  for (std::size_t i = 0; i < sql.size();) {
    if (!identifier_char(sql[i])) {
      out += sql[i++];
      continue;
    }
    std::size_t end = i;
    while (end < sql.size() && identifier_char(sql[end])) ++end;
    std::string_view word = sql.substr(i, end - i);
    // Steps back over one opening quote, so the dot test works for quoted names too. In
    // "public"."orders" the character before the quote is a dot, so orders qualifies, while a bare
    // orders after from does not.
    std::size_t before = i;
    if (before > 0 && (sql[before - 1] == '"' || sql[before - 1] == '`' || sql[before - 1] == '['))
      --before;
    bool after_dot = before > 0 && sql[before - 1] == '.';
    std::string_view name = word;
    // The marker itself is enough, so no dot is needed, and only the part after it is looked up:
    // __dbt__cte__stg_orders is checked as stg_orders.
    if (lower_ascii(word.substr(0, kEphemeral.size())) == kEphemeral) {
      name = word.substr(kEphemeral.size());
      after_dot = true;
    }
    // The word goes out in its own spelling and the suffix right behind it. A closing quote is
    // copied in a later pass, so the suffix lands inside the quotes.
    out += word;
    if (after_dot && renamed.count(lower_ascii(name))) out += suffix;
    i = end;
  }
  return out;
}

}  // namespace replica_detail

// A manifest whose models are there `copies` times: the original and copies 1 to copies - 1 of
// each model, copy k named `<name>_r<k>` (its alias and relation too), reading copy k of the
// models the original reads, its compiled SQL naming those copies' relations. Sources, seeds and
// every other node stay once, and every copy reads them as the original does. A project that
// many times its size, with the same SQL to trace, for whole-project benchmarks. Empty when
// `manifest` is no JSON object with nodes.
inline std::string replicate_manifest(std::string_view manifest, std::size_t copies) {
  using namespace replica_detail;
  auto parsed = json::parse(manifest);
  if (!parsed.ok() || !parsed->is_object()) return {};
  json::Value root = std::move(*parsed);
  // Points into root, so the assignment to it after the loops changes the document that is
  // serialised.
  json::Value* nodes = root.find("nodes");
  if (!nodes || !nodes->is_object()) return {};
  // Gives an empty string for a missing field or one that is not a string, so callers need no
  // check of their own.
  auto text = [](const json::Value* v) -> std::string {
    return v && v->is_string() ? v->as_string() : std::string();
  };
  std::set<std::string> model_ids;
  std::set<std::string> relations;  // lower case
  // A full pass before any copying, because a model can read one that stands later in nodes, and
  // renaming needs all ids and names.
  for (const auto& [id, node] : nodes->as_object()) {
    if (text(node.find("resource_type")) != "model") continue;
    model_ids.insert(id);
    relations.insert(lower_ascii(text(node.find("name"))));
    // SQL may use the alias in place of the name, so both count as relation names.
    if (std::string alias = text(node.find("alias")); !alias.empty())
      relations.insert(lower_ascii(alias));
  }
  // Copies are collected apart from nodes, which is still being iterated. The originals go in
  // first, in their order.
  json::Object out_nodes;
  for (const auto& member : nodes->as_object()) out_nodes.push_back(member);
  // With copies at 0 or 1 this does nothing and the nodes stay as they were. With 3 copies, 5
  // nodes of which 2 are models become 5 + 2 * 2 = 9.
  for (std::size_t k = 1; k < copies; ++k) {
    const std::string suffix = "_r" + std::to_string(k);
    for (const auto& [id, node] : nodes->as_object()) {
      if (!model_ids.count(id)) continue;
      // Each copy starts from the unchanged original, so suffixes do not pile up: copy 2 ends in
      // _r2, not _r1_r2.
      json::Value copy = node;
      // Must equal the key the copy is stored under below.
      copy.set("unique_id", id + suffix);
      for (const char* field : {"name", "alias"})
        if (const json::Value* v = copy.find(field); v && v->is_string())
          copy.set(field, v->as_string() + suffix);
      // Fields that are absent or null are skipped. A relation_name is dotted like the SQL, so the
      // same renaming fits it.
      for (const char* field : {"compiled_code", "compiled_sql", "relation_name"})
        if (const json::Value* v = copy.find(field); v && v->is_string())
          copy.set(field, rename_relations(v->as_string(), relations, suffix));
      // Only ids of models take the suffix. For copy 2, model.p.a becomes model.p.a_r2 while a
      // source or seed keeps its id, so each copy forms its own graph over shared inputs.
      if (json::Value* depends = copy.find("depends_on"))
        if (json::Value* ids = depends->find("nodes"); ids && ids->is_array())
          for (json::Value& dep : ids->as_array())
            if (dep.is_string() && model_ids.count(dep.as_string()))
              dep = json::Value(dep.as_string() + suffix);
      out_nodes.emplace_back(id + suffix, std::move(copy));
    }
  }
  *nodes = json::Value(std::move(out_nodes));
  // Only nodes was replaced; the other top-level members are written with the content they were
  // parsed with.
  return json::to_string(root);
}

}  // namespace bench
