// The column lineage of models: one record per model, per output column and per source column,
// and the errors met on the way. Their one JSON form serves the cache file and printed output.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/error.h"

namespace json {
class Writer;
class Reader;
}  // namespace json

namespace tovek_core::column_lineage {

enum class TransformationType : std::uint8_t {
  Direct,
  Aggregation,
  Expression,
  Cast,
  Conditional,
  Unknown
};

enum class ColumnLineageErrorKind : std::uint8_t {
  ModelNotFound,
  NoCompiledCode,
  ColumnInferenceFailed,
  ParseFailure,
  ColumnNotFound,
};

std::string_view transformation_name(TransformationType t);
std::string_view error_kind_name(ColumnLineageErrorKind k);

// One model column on the way from a traced column to its origin.
struct LineageHop {
  std::string model;
  std::string column;
  TransformationType transformation = TransformationType::Direct;
  friend bool operator==(const LineageHop&, const LineageHop&) = default;
  friend auto operator<=>(const LineageHop&, const LineageHop&) = default;
};

// One origin (table, column) of a column. Followed across models, a column lists each origin
// once, with the shortest model path that reaches it, not once per path.
struct ColumnSource {
  std::string table;
  std::string column;
  std::vector<LineageHop> model_path;  // nearest upstream model first; empty inside one model
  friend bool operator==(const ColumnSource&, const ColumnSource&) = default;
};

struct ColumnLineageEntry {
  std::string column;
  TransformationType transformation = TransformationType::Direct;
  std::vector<ColumnSource> sources;
  friend bool operator==(const ColumnLineageEntry&, const ColumnLineageEntry&) = default;
};

struct ColumnLineageError {
  ColumnLineageErrorKind kind = ColumnLineageErrorKind::ColumnNotFound;
  std::string what;
  std::optional<std::string> why;
  std::optional<std::string> hint;
  // The text form is the message alone.
  const std::string& text() const { return what; }
  friend bool operator==(const ColumnLineageError&, const ColumnLineageError&) = default;
};

struct ModelColumnLineage {
  std::string model;
  std::uint64_t traced_columns = 0;
  std::uint64_t total_columns = 0;
  std::vector<ColumnLineageEntry> columns;
  std::vector<ColumnLineageError> errors;
  friend bool operator==(const ModelColumnLineage&, const ModelColumnLineage&) = default;
};

// Appends `error` unless an equal one is already in `errors`.
void append_unique_error(std::vector<ColumnLineageError>& errors, const ColumnLineageError& error);

// A text that grows by what is then written into it, its new bytes left unset (a std::string sets
// every byte it grows by, then each is written again), and that keeps its room when cleared, so
// that a text made after another reuses the memory the first one touched.
class CompactText {
 public:
  CompactText() = default;
  // A text made in the `room` bytes at `at`, which outlive it: one of several pieces of a larger
  // text made side by side, each in its place. It moves to memory of its own only if it grows
  // past them.
  static CompactText in_place(char* at, std::size_t room) {
    CompactText text;
    text.data_ = at;
    text.capacity_ = room;
    return text;
  }
  CompactText(CompactText&& other) noexcept { *this = std::move(other); }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this == &other) return *this;
    owned_ = std::move(other.owned_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    return *this;
  }

  const char* data() const { return data_; }
  char* data() { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }
  // Makes the text `size` bytes long: its first bytes kept, any past them unset.
  void resize(std::size_t size) {
    if (size > capacity_) grow(size);
    size_ = size;
  }
  void append(std::string_view s) {
    const std::size_t at = size_;
    resize(at + s.size());
    if (!s.empty()) std::memcpy(data_ + at, s.data(), s.size());
  }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t size);

  std::unique_ptr<char[]> owned_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends `s` as a JSON string, quoted and escaped as json::Writer writes it.
void append_compact_string(CompactText& out, std::string_view s);

void write_json(json::Writer& w, const LineageHop& hop);
void write_json(json::Writer& w, const ColumnSource& s);
void write_json(json::Writer& w, const ColumnLineageEntry& e);
void write_json(json::Writer& w, const ColumnLineageError& e);
void write_json(json::Writer& w, const ModelColumnLineage& m);
// Appends what write_json writes of `m` with a compact writer, byte for byte, several times faster.
void append_compact_json(std::string& out, const ModelColumnLineage& m);
// The same for each of `ms` in turn, a comma between each and the next: the elements of a compact
// array, the text grown once for all of them.
void append_compact_json(std::string& out, std::span<const ModelColumnLineage> ms);
// The same into a CompactText, given `plain`: the sum of plain_compact_size of each of `ms`.
void append_compact_json(CompactText& out, std::span<const ModelColumnLineage> ms,
                         std::size_t plain);
// What append_compact_json appends of `m` when no string needs an escape (one that does takes
// more): room to reserve for it.
std::size_t plain_compact_size(const ModelColumnLineage& m);

// Readers of the same form: keys in any order, unknown keys skipped, a repeated key, a wrong
// type or an unknown enumeration text fails. They leave the error in the reader.
bool read_json(json::Reader& r, ModelColumnLineage& out);
bool read_json(json::Reader& r, ColumnLineageEntry& out);
bool read_json(json::Reader& r, ColumnSource& out);
bool read_json(json::Reader& r, ColumnLineageError& out);

// A whole document holding one lineage record.
base::Result<ModelColumnLineage, json::Error> parse_model_column_lineage(std::string_view text);
std::string to_json_text(const ModelColumnLineage& m);

}  // namespace tovek_core::column_lineage
