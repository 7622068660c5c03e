// Splits template source into text runs and the tokens of {{ }} and {% %} tags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tovek_core/extract/jinja/engine.h"

namespace tovek_core::extract::jinja {

enum class Tok : uint8_t {
  Text,
  VarBegin,
  VarEnd,
  BlockBegin,
  BlockEnd,
  Name,
  String,
  Int,
  Float,
  Op,  // operator or punctuation, spelled in `text`
  Eof,
};

struct Token {
  Tok kind = Tok::Eof;
  int line = 1;
  std::string text;
  int64_t int_value = 0;
  double float_value = 0;
  // Byte range of a tag's delimiter in the source: where "{%" starts (BlockBegin) and where "%}"
  // ends (BlockEnd), so a statement's whole source text can be cut out. Zero for other tokens.
  size_t begin = 0;
  size_t end = 0;
};

base::Result<std::vector<Token>, Error> tokenize(std::string_view source);

}  // namespace tovek_core::extract::jinja
