/*
 * Runs value parsers on their own, each writing to a variable that starts from a known value, so
 * that a rejected text also shows whether the variable was written. The last test puts several
 * parsers into a table under keys and feeds it whole lines, which adds the split, the trimming and
 * the key lookup in front of the same parsing.
 */
#include "foundation/data_parser.h"

#include <gtest/gtest.h>

#include <optional>

#include "foundation/socket_address.h"

namespace gim {
namespace {

// Differs from every value the cases store, so a target that still holds it was not changed.
constexpr int untouched = -7;

TEST(size_units, scale_by_powers_of_1024_or_leave_the_target_alone) {
  const struct {
    const char* text;
    bool accepted;
    // What the target holds afterwards, even on failure: a wrong unit still leaves the number
    // before it, as 5 for 5X, while a missing number, a negative one or a result too large for int
    // leaves the target as it was. 2G is 2147483648, one more than a 32-bit int holds.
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

TEST(size_units, reach_as_far_as_the_target_does) {
  unsigned long target = 0;
  data_parser::numeric_units_item_parser<unsigned long> parser(&target);
  // 16383 * 2^50 is the largest whole number of P below 2^64. 16384P would be 2^64 itself, which
  // the next text spells out in digits; both must fail and leave the earlier result.
  EXPECT_TRUE(parser.parse("16383P"));
  EXPECT_FALSE(parser.parse("16384P"));
  EXPECT_FALSE(parser.parse("18446744073709551616"));
  EXPECT_EQ(target, 16383UL << 50);
}

TEST(truth_parsers, take_their_words_in_any_case_and_nothing_else) {
  const struct {
    const char* text;
    // An empty optional stands for a rejected word.
    std::optional<bool> as_switch;
    std::optional<bool> as_bool;
  } cases[] = {
      {" Yes\r\n", true, true}, {"TRUE", true, true}, {"no", false, false}, {"False", false, false},
      {"on", true, {}},         {"OFF", false, {}},   {"1", {}, {}},        {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // With one starting value alone, a rejected word that wrote that same value would go
    // unnoticed.
    for (const bool before : {false, true}) {
      bool switched = before;
      bool plain = before;
      EXPECT_EQ(data_parser::switch_parser(&switched).parse(c.text), c.as_switch.has_value());
      EXPECT_EQ(data_parser::bool_parser(&plain).parse(c.text), c.as_bool.has_value());
      EXPECT_EQ(switched, c.as_switch.value_or(before));
      EXPECT_EQ(plain, c.as_bool.value_or(before));
    }
  }
}

TEST(port_item_parser, takes_digits_alone_from_0_to_65535) {
  const struct {
    const char* text;
    // Doubles as the verdict, since untouched means rejected. 065535 is refused although its value
    // is in range, and the twenty nines exceed 64 bits, so they must not wrap into a port.
    int stored;
  } cases[] = {
      {"0", 0},
      {"9009", 9009},
      {"65535", 65535},
      {"065535", untouched},
      {"65536", untouched},
      {"-1", untouched},
      {"+80", untouched},
      {"80x", untouched},
      {"8 0", untouched},
      {"", untouched},
      {"0x50", untouched},
      {"99999999999999999999", untouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int target = untouched;
    EXPECT_EQ(data_parser::port_item_parser(&target).parse(c.text), c.stored != untouched);
    EXPECT_EQ(target, c.stored);
  }
}

TEST(address_item_parser, takes_a_dotted_address_and_a_port_of_one_peer) {
  // No text below names port 7, so a write by a rejected text shows in the comparison.
  const inet_socket_address unchanged({htonl(INADDR_LOOPBACK), 7});
  for (const char* text : {"127.0.0.1:9010", "10.0.0.1:65535"}) {
    inet_socket_address target = unchanged;
    EXPECT_TRUE(data_parser::address_item_parser(&target).parse(text)) << text;
    EXPECT_EQ(target.to_string(), text);
  }
  for (const char* text :
       {"localhost:19002", "127.0.0.1", "127.0.0.1:", ":80", "127.0.0.1:0", "127.0.0.1:65536", "127.1:80",
        "127.0.0.1:80x", "127.0.0.1:80:81", "0.0.0.0:80", "255.255.255.255:80", "127.0.0.1 :80", ""}) {
    inet_socket_address target = unchanged;
    EXPECT_FALSE(data_parser::address_item_parser(&target).parse(text)) << text;
    EXPECT_EQ(target, unchanged) << text;
  }
}

TEST(data_parser, hands_the_trimmed_value_to_the_parser_of_the_exact_key) {
  int replaced = untouched;
  int port = untouched;
  std::string path;
  inet_socket_address peer;
  data_parser table;
  table.add_item("port", new data_parser::lexical_item_parser<int>(&replaced));
  // A second parser under the same key takes the place of the first, whose variable must then stay
  // untouched.
  table.add_item("port", new data_parser::lexical_item_parser<int>(&port));
  table.add_item("path", new data_parser::string_item_parser(&path));
  table.add_item("peer", new data_parser::general_item_parser<inet_socket_address>(&peer));

  // Blanks go from around the key and the value but stay inside the value, and only the first =
  // divides the line, so path gets a b=c.
  for (const char* line : {" port \t= -3\v", "path= a b=c\r\n", "peer=127.0.0.1:80"}) {
    EXPECT_TRUE(table.parse_line(line, '=')) << line;
  }
  // The failing port lines must not disturb the -3 stored above. PORT differs from the key in case
  // alone, and 2147483648 is one more than a 32-bit int holds.
  for (const char* line : {"port", "PORT=1", "port=12abc", "port=1 2", "port=2147483648", "peer=80", ""}) {
    EXPECT_FALSE(table.parse_line(line, '=')) << line;
  }
  EXPECT_EQ(replaced, untouched);
  EXPECT_EQ(port, -3);
  EXPECT_EQ(path, "a b=c");
  EXPECT_EQ(peer, inet_socket_address::loopback(80));
}

}  // namespace
}  // namespace gim
