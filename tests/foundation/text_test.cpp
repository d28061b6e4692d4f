/*
 * Checks helpers that format, print, split and test text, and a reader that returns a file line by
 * line, mostly at their limits: output too long, empty input, and lines longer than one piece.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/stdfile.h"
#include "support/files.h"

namespace gim {
namespace {

using strings = std::vector<std::string>;

TEST(format_text, cuts_long_output_and_gives_nothing_on_an_error) {
  EXPECT_EQ(format_text("%s-%02d", "a", 7), "a-07");
  EXPECT_EQ(format_text("%s", std::string(10000, 'x').c_str()), std::string(8190, 'x'));
  // A lone surrogate has no multibyte form, so formatting fails, and the text before it is dropped
  // as well.
  EXPECT_EQ(format_text("text %ls", L"\xD800"), "");
}

TEST(values, print_in_brackets_without_blanks) {
  std::ostringstream out;
  // Each print function returns its stream, which lets the calls nest. 2^40 shows that the second
  // number is not cut to 32 bits.
  print_int_long_pair(print_int_pair(out, 3, -1), 1, std::int64_t{1} << 40) << values("a", 2, 'c');
  EXPECT_EQ(out.str(), "(3,-1)(1,1099511627776)(a,2,c)");
}

TEST(split, keeps_empty_pieces_and_leaves_the_rest_in_the_last) {
  const struct {
    const char* text;
    // 0 or less sets no limit. Otherwise the last piece takes the rest unsplit, so a limit of 2
    // turns a,b,,c into a and b,,c.
    int max_parts;
    strings pieces;
  } cases[] = {
      {"a,b,,c", 0, {"a", "b", "", "c"}}, {"a,b,,c", 2, {"a", "b,,c"}}, {"a,b", 1, {"a,b"}},
      {",a,", -1, {"", "a", ""}},         {"a,b", 5, {"a", "b"}},       {"", 0, {}},
  };
  for (const auto& c : cases) {
    strings pieces;
    split_by_char(pieces, c.text, ',', c.max_parts);
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }

  strings pieces;
  // Empty text gives one empty piece here, whereas split_by_char gives none. The next call appends
  // to the same list without clearing it.
  split_by_any(pieces, "", ",;");
  split_by_any(pieces, "a;b,c;d", ",;", 3);
  EXPECT_EQ(pieces, (strings{"", "a", "b", "c;d"}));
}

TEST(is_decimal_digits, takes_digits_alone) {
  const struct {
    const char* text;
    bool digits;
  } cases[] = {{"0", true},   {"0065535", true}, {"", false},    {"+3", false},      {"-1", false},
               {"3x", false}, {" 3", false},     {"3\v", false}, {"\xd9\xa3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_decimal_digits(c.text), c.digits);
  }
}

TEST(stdfile_reader, gives_long_lines_in_pieces_and_cuts_a_line_at_a_nul) {
  const support::temp_directory dir;
  // The most characters that one read returns, so the rest of this line arrives as a second piece
  // with the newline.
  const std::string longest(4095, 'x');
  // The length of 8 keeps the NUL and what follows it in the file. The reader then drops off, and
  // the next read still begins at last.
  support::write_file(dir / "text", longest + "rest\n" + std::string("cut\0off\n", 8) + "last");

  stdfile_reader file;
  EXPECT_FALSE(file.open((dir / "missing").c_str(), "r"));
  ASSERT_TRUE(file.open((dir / "text").c_str(), "r"));
  strings lines;
  std::string line;
  while (file.read_line(line)) lines.push_back(line);
  EXPECT_EQ(lines, (strings{longest, "rest\n", "cut", "last"}));
  // The read that fails at the end leaves the previous line in place.
  EXPECT_EQ(line, "last");
}

}  // namespace
}  // namespace gim
