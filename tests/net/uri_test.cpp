/*
 * Runs tables of texts through the URI parser and compares the pieces, the printed form, the
 * decoded parameters and the resolved references. Refused texts, clones and a URI that parses a
 * part of itself are covered too.
 */
#include <gtest/gtest.h>

#include "foundation/text.h"
#include "net/simple_uri.h"
#include "net/uri_reference.h"

namespace gim {
namespace {

// Joins the pieces with bars so that one comparison covers them all, and a value that lands in the
// wrong piece shows.
std::string pieces_of(const uri& u) {
  return format_text("%s|%s|%d|%s|%s|%s|%s|%s", u.get_scheme(), u.get_host(), u.get_port(), u.get_path(),
                     u.get_file_name(), u.get_query(), u.get_fragment(), u.get_path_and_query());
}

TEST(uri, splits_a_text_and_prints_it_again) {
  const struct {
    const char* text;
    const char* pieces;
    const char* printed;
  } cases[] = {
      {"ftp://10.0.0.1/a/c.txt?x=%41#top", "ftp|10.0.0.1|21|/a/c.txt|c.txt|x=%41|top|/a/c.txt?x=%41",
       "ftp://10.0.0.1:21/a/c.txt?x=%41#top"},
      {"/q", "||0|/q|q|||/q", "/q"},
      {"FTP://h/", "FTP|h|0|/||||/", "FTP://h/"},
      {"svc://h:81x/a:b", "svc|h|81|/a:b|a:b|||/a:b", "svc://h:81/a:b"},
      {"https://h/a:1", "https|h|443|/a:1|a:1|||/a:1", "https://h:443/a:1"},
      {"http://host", "http|host|80|||||", "http://host:80"},
      {"ftp://10.0.0.1:65535", "ftp|10.0.0.1|65535|||||", "ftp://10.0.0.1:65535"},
      {"http://h:0?a=/b", "http|h|0|||a=/b||?a=/b", "http://h?a=/b"},
      {"http://h#a/b", "http|h|80||||a/b|", "http://h:80#a/b"},
      {"http:///p", "http||0|/p|p|||/p", "/p"},
      {"://h/p", "|h|0|/p|p|||/p", "h/p"},
      {"a1://x/y", "||0|a1://x/y|y|||a1://x/y", "a1://x/y"},
      {"/a#b?c#d", "||0|/a#b|a#b|c|d|/a#b?c", "/a#b?c#d"},
      {"name?", "||0|name|name|||name", "name"},
      {"", "||0|||||", ""},
  };
  simple_uri parsed;  // one for all, so that leftovers of an earlier text show
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(parsed.parse(c.text));
    EXPECT_STREQ(parsed.get_text(), c.text);
    EXPECT_EQ(pieces_of(parsed), c.pieces);
    EXPECT_EQ(printable_to_string(parsed), c.printed);
  }
}

TEST(uri, refuses_null_and_a_port_that_is_none) {
  simple_uri parsed;
  // 65536 is one past the largest port. 4294967376 is 2^32 + 80, which would pass for port 80 if
  // the number wrapped at 32 bits.
  for (const char* text : {"svc://h:abc/p", "svc://h:/p", "svc://h:65536/p", "svc://h:-1", "svc://h:4294967376/"}) {
    EXPECT_FALSE(parsed.parse(text)) << text;
    // A refused text leaves its scheme and host readable, but port 0 and nothing of what follows.
    EXPECT_EQ(pieces_of(parsed), "svc|h|0|||||") << text;
  }
  EXPECT_FALSE(parsed.parse(nullptr));
  EXPECT_STREQ(parsed.get_text(), "");
}

TEST(uri, decodes_the_values_of_parameters) {
  // Names ignore case and the later value wins, so "X=2" replaces "x=1". Names are not decoded,
  // and a value starts after the first "=". A "%" without two hex digits is dropped and what
  // follows it kept: "%4g" gives "4g".
  const ref_ptr<uri> parsed = parse_uri("?x=1&Y=%41+b%2b%fF&X=2&bare&=v&short=%4&lone=%&bad=%zz%4g%-1&%41=a=b");
  const std::pair<const char*, const char*> expected[] = {
      {"x", "2"}, {"y", "A b+\xff"}, {"bare", ""}, {"short", "4"}, {"lone", ""}, {"bad", "zz4g-1"}, {"%41", "a=b"}};
  for (const auto& [name, value] : expected) {
    EXPECT_TRUE(parsed->has_parameter(name)) << name;
    EXPECT_STREQ(parsed->get_parameter(name), value);
  }
  // Nine parts give seven entries: "x" and "X" share one, and "=v" has no name and is skipped.
  EXPECT_EQ(parsed->get_parameters()->size(), std::size(expected));
  EXPECT_STREQ(parsed->get_parameter("absent"), "");
}

TEST(uri, has_clones_of_its_own_and_can_parse_one_of_its_pieces) {
  const ref_ptr<uri> original = parse_uri("http://h/a/path/long/enough/for/the/heap?a=1");
  const std::string pieces = pieces_of(*original);
  const ref_ptr<uri> copy = original->clone();
  // The argument points into the text that parse() replaces, so it has to be copied before the old
  // text goes. The path is long so that it does not fit a string's internal buffer.
  original->parse(original->get_path());
  EXPECT_STREQ(original->get_text(), "/a/path/long/enough/for/the/heap");
  EXPECT_FALSE(original->has_parameter("a"));
  EXPECT_EQ(pieces_of(*copy), pieces);
  EXPECT_STREQ(copy->get_parameter("a"), "1");
}

TEST(uri, resolves_references_against_a_base) {
  // A "://" within a query does not make a reference absolute, "#s" alone keeps the base's query,
  // and surplus ".." steps stop at the root.
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://x/y", "ftp://x/y"},    {"//x:9/y", "http://x:9/y"},  {"/g?to=http://x/", "http://a:8/g?to=http://x/"},
      {"g#s", "http://a:8/b/c/g#s"}, {"?y", "http://a:8/b/c/d?y"}, {"#s", "http://a:8/b/c/d?q#s"},
      {"./g/", "http://a:8/b/c/g/"}, {"..", "http://a:8/b/"},      {"../../../g", "http://a:8/g"},
  };
  const ref_ptr<uri> base = parse_uri("http://a:8/b/c/d?q");
  for (const auto& [reference, resolved] : cases)
    EXPECT_STREQ(resolve_reference(*base, reference)->get_text(), resolved);
  // A base with a host but an empty path still needs a slash before the merged name.
  EXPECT_STREQ(resolve_reference(*parse_uri("http://a?q"), "g")->get_text(), "http://a/g");
  // A reference whose port cannot be read resolves to null.
  EXPECT_FALSE(resolve_reference(*base, "//x:port/"));
}

}  // namespace
}  // namespace gim
