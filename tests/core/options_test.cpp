/*
 * Checks the option texts users type against their values, and the separate form shown for
 * directions.
 */
#include "tovek_core/options.h"

#include <gtest/gtest.h>

using namespace tovek_core;

TEST(OptionValues, TextsAndDisplay) {
  EXPECT_EQ(kCollapseModeValues[0].text, "endpoints");
  EXPECT_EQ(kCollapseModeValues[1].text, "focal");
  EXPECT_EQ(parse_option_value(kDirectionValues, "tb"), Direction::Tb);
  EXPECT_EQ(direction_display(*parse_option_value(kDirectionValues, "tb")), "TB");
  EXPECT_EQ(direction_display(*parse_option_value(kDirectionValues, "lr")), "LR");
  // Only the hyphenated spelling is accepted; an unknown text gives no value.
  EXPECT_FALSE(parse_option_value(kGroupByValues, "node_type").has_value());
  EXPECT_EQ(parse_option_value(kGroupByValues, "node-type"), GroupBy::NodeType);
}
