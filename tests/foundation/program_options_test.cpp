/*
 * Looks options up among tokens given as a list or as an argument vector, and checks how they are
 * joined into one line again.
 */
#include "foundation/program_options.h"

#include <gtest/gtest.h>

namespace gim {
namespace {

TEST(program_options, match_whole_tokens_and_take_the_one_after_the_first_match) {
  simple_program_options options;
  ASSERT_TRUE(options.assign({"--port", "1", "--port", "2", "--name", "--daemon"}));
  EXPECT_EQ(options.get("--port", "none"), "1");
  // The value is whatever token comes next, even one that looks like an option. --daemon is the
  // last token, so asking for its value gives the default.
  EXPECT_EQ(options.get("--name", "none"), "--daemon");
  EXPECT_EQ(options.get("--daemon", "none"), "none");
  EXPECT_EQ(options.get("--Port", "none"), "none");
  EXPECT_TRUE(options.has("--daemon"));
  EXPECT_FALSE(options.has("port"));

  // An empty list is refused, yet still drops the tokens held before.
  EXPECT_FALSE(options.assign({}));
  EXPECT_FALSE(options.has("--daemon"));
}

TEST(program_options, take_an_argument_vector_unsplit_and_quote_it_back) {
  std::string words[] = {"a", "b c", "d\te"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data()};
  simple_program_options options;
  EXPECT_TRUE(options.parse(0, argv));
  EXPECT_TRUE(options.parse(3, argv));
  EXPECT_EQ(options.to_string(), "a \"b c\" \"d\te\" ");
  // A negative count fails and leaves no tokens, while the count of 0 above succeeds.
  EXPECT_FALSE(options.parse(-1, argv));
  EXPECT_EQ(options.to_string(), "");
}

}  // namespace
}  // namespace gim
