#include "foundation/data_parser.h"

#include <gtest/gtest.h>

namespace gim {
namespace {

constexpr int untouched = -7;

TEST(size_units, scale_by_powers_of_1024_or_leave_the_target_alone) {
  const struct {
    const char* text;
    bool accepted;
    int stored;
  } cases[] = {
      {"7", true, 7},           {"64K", true, 65536},    {"3MB", true, 3145728},    {"1g", true, 1073741824},
      {"2kB", true, 2048},      {"0P", true, 0},         {"5X", false, 5},          {"10 K", false, 10},
      {"1Kb", false, 1},        {"K", false, untouched}, {"-1K", false, untouched}, {"2G", false, untouched},
      {"1T", false, untouched}, {"", false, untouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int target = untouched;
    EXPECT_EQ(data_parser::numeric_units_item_parser<int>(&target).parse(c.text), c.accepted);
    EXPECT_EQ(target, c.stored);
  }
}

}  // namespace
}  // namespace gim
