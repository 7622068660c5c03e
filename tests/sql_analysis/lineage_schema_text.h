// A schema written as text for the lineage tests: "s.t:a,b;u:c" holds the tables s.t (columns
// a and b) and u (column c), every column of unknown type.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/analysis/schema.h"

namespace lineage_test {

inline quilm_sql::analysis::MappingSchema make_schema(std::string_view text) {
  quilm_sql::analysis::MappingSchema s;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    std::string_view entry = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::size_t colon = entry.find(':');
    std::vector<quilm_sql::analysis::OutputColumn> cols;
    std::string_view list = entry.substr(colon + 1);
    std::size_t cs = 0;
    while (cs <= list.size()) {
      std::size_t ce = list.find(',', cs);
      std::string_view c = list.substr(cs, ce == std::string_view::npos ? ce : ce - cs);
      cols.push_back({std::string(c), quilm_sql::expressions::DataType{
                                          quilm_sql::expressions::DataType::Unknown{}}});
      if (ce == std::string_view::npos) break;
      cs = ce + 1;
    }
    EXPECT_TRUE(s.add_table(entry.substr(0, colon), cols, std::nullopt).ok());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return s;
}

}  // namespace lineage_test
