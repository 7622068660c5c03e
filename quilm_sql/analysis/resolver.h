// The column resolver of one query scope: which columns a named source provides, which source
// a bare column belongs to, and which schema table outside the scope holds a column. Answers
// come from the SQL wherever it states them (select lists, column alias lists, PIVOT and
// UNPIVOT clauses, table functions) and from the schema for plain table references.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/scope.h"

namespace quilm_sql::analysis {

// The resolver's error. `text` is the table name, the column name or the set operation's
// debug text; `sources` belongs to AmbiguousColumn only.
struct ResolverError {
  enum class Kind : std::uint8_t { UnknownTable, AmbiguousColumn, ColumnNotFound, UnknownSetOperation };
  Kind kind = Kind::UnknownTable;
  std::string text;
  std::string sources;

  std::string message() const;
  friend bool operator==(const ResolverError&, const ResolverError&) = default;
};

template <class T>
using ResolverResult = base::Result<T, ResolverError>;

class Resolver {
 public:
  // The scope and the schema are borrowed and must not change while the resolver lives.
  Resolver(const Scope& scope, const Schema& schema, bool infer_schema);
  // The same, with the columns a PIVOT makes named as `statement_dialect` names them: how a
  // statement's pivot names its columns is the statement's dialect's, whatever the schema
  // folds names by.
  Resolver(const Scope& scope, const Schema& schema, bool infer_schema,
           std::optional<DialectType> statement_dialect);

  // The column names of the scope's source called `name` (exact match), cached per source.
  ResolverResult<std::vector<std::string>> get_source_columns(std::string_view name);
  // The same, borrowed from the cache (valid while the resolver lives): null where
  // get_source_columns fails.
  const std::vector<std::string>* source_columns(std::string_view name);
  // Those names folded (fold), in the same order, borrowed as source_columns is; null where
  // source_columns is.
  const std::vector<std::string_view>* folded_source_columns(std::string_view name);
  // The same two of the source at `position` in the scope's sources (SourceMap::position), for
  // a caller that found it already.
  const std::vector<std::string>* source_columns_at(std::size_t position);
  const std::vector<std::string_view>* folded_source_columns_at(std::size_t position);
  // Whether the columns of the source at `position` were found already (the record is made).
  bool has_source_columns_at(std::size_t position) const noexcept {
    return records_[position].has_value();
  }
  // The column names of a set operation: those of its leftmost SELECT.
  ResolverResult<std::vector<std::string>> get_source_columns_from_set_op(
      const Expression& expression) const;
  // The one source of the scope that provides the bare column, if exactly one does.
  std::optional<std::string> get_table(std::string_view column);
  // The same of a column name folded already (fold_view), borrowed: a key of the scope's
  // sources, or null. A caller asking more than one question of a name folds it once.
  const std::string* table_of_folded(std::string_view folded);
  // Whether a source of the scope is known to have the column (one or several).
  bool source_lists_column(std::string_view column);
  // The one source of the scope whose columns are unknown, when every other source's known
  // columns lack the bare column (its name folded already, fold_view): the only one that can
  // hold it. Borrowed, as table_of_folded's answer is, or null.
  const std::string* only_source_that_can_hold_folded(std::string_view folded);
  // The one schema table, not a source of the scope, that holds the column.
  std::optional<std::string> find_column_in_outer_schema_tables(std::string_view column) const;
  // Whether some source of the scope has no known column list (empty, a star, or not
  // computable): a bare column may then belong to it.
  bool has_source_with_unknown_columns() {
    // Asked of nearly every bare column: the sources are found once, and read after without a
    // call.
    return unknown_sources_ ? !unknown_sources_->empty() : !unknown_sources().empty();
  }

  const Scope& scope() const noexcept { return scope_; }
  const Schema& schema() const noexcept { return schema_; }
  std::optional<DialectType> dialect() const noexcept { return dialect_; }
  // The dialect the statement is written in when the resolver was told it, else the schema's.
  std::optional<DialectType> statement_dialect() const noexcept { return pivot_dialect_; }
  bool infer_schema() const noexcept { return infer_schema_; }
  // A column name folded as the resolver compares it: upper case for Snowflake, else lower.
  std::string fold(std::string_view name) const;
  // The same, without a copy where folding changes nothing: `name` itself, else the folded
  // text held in `buffer`.
  std::string_view fold_view(std::string_view name, std::string& buffer) const;
  // Names that an unqualified table of the scope can only stand for a CTE by: a scope resolved
  // on its own reads a CTE of a WITH around it as such a table, which is the CTE whatever a
  // schema table of that name holds, so its columns are unknown here. Borrowed; must outlive
  // the resolver.
  void hide_tables_named(const std::vector<std::string_view>* cte_names) noexcept {
    enclosing_ctes_ = cte_names;
  }

 private:
  ResolverResult<std::vector<std::string>> columns_of(const Expression& source) const;
  std::vector<std::string> pivoted_source_columns(const Expression& source) const;
  std::vector<std::string> pivot_columns(const Expression& pivot) const;
  std::vector<std::string> unpivot_columns(const Expression& unpivot) const;
  // Whether a source is a CTE the scope defines but its FROM list and joins never read.
  bool unread_cte(const std::string& name);

  // A source's columns, computed on first need, and folded on first need: every column a query
  // names is compared with them, and folding them anew for each would repeat the same work.
  // A folded name is the name itself where folding changes nothing (nearly always), else a
  // text of `folded_texts`, whose texts never move.
  // A table's names are the schema's own list where it keeps one (`kept`), not a copy.
  struct SourceColumns {
    std::vector<std::string> own;
    const std::vector<std::string>* kept = nullptr;
    std::optional<std::vector<std::string_view>> folded;
    std::vector<std::string> folded_texts;
    const std::vector<std::string>& names() const { return kept != nullptr ? *kept : own; }
  };
  // The columns of a table source: the schema's list in `kept` where the schema keeps one (the
  // names returned are then none), else the names.
  std::vector<std::string> table_columns(const expressions::TableRef& table,
                                         const std::vector<std::string>*& kept) const;
  // The cached record of the source (made on first need), or the error of computing it.
  ResolverResult<SourceColumns*> source_record(std::string_view name);
  // The same, of the source at a position of the scope's sources.
  ResolverResult<SourceColumns*> source_record_at(std::size_t position);
  const std::vector<std::string_view>& folded_of(SourceColumns& record) const;
  // The names of the sources' known columns, for every bare column asked of the scope: how
  // many sources list each (folded), and the first (a key of the scope's sources). Made once per
  // scope. Most scopes list a few names, which a scan of the sources' folded lists finds sooner
  // than a table of them would be made; past kScanned names, one open-addressed table of the
  // folded names (borrowed from the records), with no node per name.
  struct ListedColumn {
    std::size_t count = 0;
    const std::string* first = nullptr;
    // How many of those sources have known columns (some, and no star).
    std::size_t known = 0;
  };
  struct ListedColumns {
    struct Listing {
      const std::string* source;
      SourceColumns* record;
      bool known;
    };
    static constexpr std::size_t kScanned = 16;
    std::vector<Listing> listing;
    // How many names the listing holds. No initializer: a record made in its resolver's
    // optional is value-initialized, and clang refuses the optional a default member
    // initializer of a class nested in one not yet complete.
    std::size_t names;
    // Past kScanned names: each folded name once, and the table of their positions plus one
    // (0 is a free slot).
    struct Entry {
      std::string_view name;
      ListedColumn column;
    };
    std::vector<Entry> entries;
    std::vector<std::uint32_t> slots;
    // Up to kScanned names: each source's folded names in the listing's order, with the place
    // of its listing, scanned as one list.
    struct Listed {
      std::string_view name;
      std::size_t listing;
    };
    std::vector<Listed> scanned;
    void add(std::string_view name, const std::string* source, bool known);
  };
  const ListedColumns& listed_columns();
  // The listing of a folded name; a count of 0 where no source lists it.
  ListedColumn listed_column(std::string_view folded);

  const Scope& scope_;
  const Schema& schema_;
  std::optional<DialectType> dialect_;
  std::optional<DialectType> pivot_dialect_;
  bool infer_schema_;
  const std::vector<std::string_view>* enclosing_ctes_ = nullptr;
  // The record of each source of the scope, by its place there (the scope's sources never
  // change while the resolver lives): sized once, so the records never move.
  std::vector<std::optional<SourceColumns>> records_;
  std::optional<ListedColumns> listed_columns_;
  // The sources whose columns are unknown (keys of the scope's sources), found once.
  const std::vector<const std::string*>& unknown_sources();
  std::optional<std::vector<const std::string*>> unknown_sources_;
};

// The columns a PIVOT or UNPIVOT (either form) outputs, its input's columns given: the input's
// columns it names nowhere, in their order, then those it makes (pivoted values named as
// `naming_dialect` names them), renamed by its column alias list. Empty when the input's
// columns are unknown (none, or a star among them).
std::vector<std::string> pivoted_columns(const Expression& node, std::vector<std::string> input,
                                         std::optional<DialectType> fold_dialect,
                                         std::optional<DialectType> naming_dialect);

}  // namespace quilm_sql::analysis
