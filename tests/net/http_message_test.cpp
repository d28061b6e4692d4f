/*
 * Checks the HTTP message classes through their printed text: messages are built by hand or parsed
 * from a header block, printed, and compared with an exact string. The table tests go through
 * parse_and_print, which turns a refused block into one marker, so that a row can expect either
 * outcome. Error codes of status lines are read from parse_start_line directly, since the marker
 * hides them.
 */
#include <gtest/gtest.h>

#include "net/http_message_parser.h"
#include "net/http_request.h"
#include "net/http_response.h"

namespace gim {
namespace {

using namespace std::string_literals;

// Cannot be mistaken for a printed message, since those end in a line break.
constexpr char rejected[] = "rejected";

std::string parse_and_print(http_message_parser&& parser, const std::string& block) {
  if (!parser.parse_header_block(block.data(), static_cast<int>(block.size()))) return rejected;
  return printable_to_string(*parser.get_message());
}

TEST(http_request, prints_its_headers_in_order_and_clones_independently) {
  http_request request;
  request.set_method("get");
  request.set_target("/index.html?a=1");
  request.set_protocol("RTSP");
  request.set_version("2");
  request.set_header("Zeta", "1");
  request.put_header("Alpha", nullptr);
  // Names match without regard to case: the value becomes 2, while the first spelling, Zeta, and
  // its place before Alpha stay.
  request.set_header("ZETA", "2");
  const std::string printed = "get /index.html?a=1 RTSP/2\r\nZeta: 2\r\nAlpha: \r\n\r\n";
  EXPECT_EQ(printable_to_string(request), printed);
  EXPECT_STREQ(request.get_header("absent"), "");

  // Cloned before the changes below, so that the last two checks show that neither they nor the
  // reset reach the copy.
  const ref_ptr<url_request> copy = request.clone();
  request.set_target(nullptr);
  EXPECT_STREQ(request.get_target_text(), "");
  request.set_target("/other");
  request.reset();
  // The two leading spaces are the separators around an empty method and an empty target.
  EXPECT_EQ(printable_to_string(request), "  HTTP/1.0\r\n\r\n");
  EXPECT_EQ(printable_to_string(*copy), printed);
  EXPECT_STREQ(copy->get_target()->get_parameter("a"), "1");
}

TEST(http_response, takes_its_reason_from_a_known_status_and_otherwise_keeps_it) {
  http_response response;
  EXPECT_EQ(printable_to_string(response), "HTTP/1.0 0 \r\n\r\n");
  response.set_status(302);
  // Status 303 brings no reason of its own here, so Found stays from 302; it also outlives the
  // reset below.
  response.set_status(303);
  response.set_version("1.1");
  response.set_header("Content-Length", "0");
  EXPECT_EQ(printable_to_string(response), "HTTP/1.1 303 Found\r\nContent-Length: 0\r\n\r\n");
  response.reset();
  EXPECT_EQ(printable_to_string(response), "HTTP/1.0 0 Found\r\n\r\n");
}

TEST(http_request_parser, takes_three_pieces_and_well_formed_header_lines) {
  const std::string start = "GET / HTTP/1.1\r\n";
  // The rows leave out the blank line that ends a head; the loop adds it to the input and, unless
  // the row is rejected, to the output. The last row thus gets a line end but no blank line, and
  // is refused. The s suffix keeps the text after the zero byte in the string.
  const std::pair<std::string, std::string> cases[] = {
      {"GET\t/ HTTP/1.1\r\n", start},
      {"GET http://h:x/ HTTP/\r\n", "GET http://h:x/ HTTP/\r\n"},
      {"GET  / HTTP/1.1\r\n", rejected},
      {"GET /\r\n", rejected},
      {"GET / HTTP\r\n", rejected},
      {"GET / HTTP/1/1\r\n", rejected},
      {"GET /\n HTTP/1.1\r\n", rejected},
      {start + "A:b:c\r\nB: \tx y \r\n", start + "A: b:c\r\nB: x y\r\n"},
      {start + " B \t: x\r\n", start + " B \t: x\r\n"},
      {start + "Content-Length: 1\r\ncontent-length: 2\r\nContent-Length: 2\r\n",
       start + "Content-Length: 1, 2, 2\r\n"},
      {start + "A:\r\nB: \r\n", start + "A: \r\nB: \r\n"},
      {start + "A: 1\r\na: 2\r\n", start + "A: 2\r\n"},
      {start + "no colon\r\n", start + ": no colon\r\n"},
      {start + ": no name\r\n", start + ": : no name\r\n"},
      {start + "A: \v1\f\r\n", start + "A: \v1\f\r\n"},
      {start + "A: 1\nB: 2\r\n", rejected},
      {start + "A: 1\rB: 2\r\n", rejected},
      {start + "A: 1\r\r\n", rejected},
      {start + "Content-Length\0x: 5\r\n"s, rejected},
      {start + "A: no empty line after this", rejected},
  };
  for (const auto& [lines, expected] : cases) {
    EXPECT_EQ(parse_and_print(http_request_parser(new http_request), lines + "\r\n"),
              expected == rejected ? expected : expected + "\r\n")
        << lines;
  }
}

TEST(http_response_parser, keeps_the_received_reason_and_says_what_is_wrong_with_a_status_line) {
  for (const std::string block : {"HTTP/1.1 404 Gone  for good\r\n\r\n", "HTTP/1.0 200 \r\n\r\n"}) {
    EXPECT_EQ(parse_and_print(http_response_parser(new http_response), block), block);
  }
  // The client is the reader that refuses them, and it gets none of them.
  for (const std::string line : {"no colon", ": no name"}) {
    EXPECT_EQ(parse_and_print(http_response_parser(new http_response), "HTTP/1.1 200 OK\r\n" + line + "\r\n\r\n"),
              rejected);
  }
  // Here -3 means fewer than three pieces, -2 a protocol without a version, and -4 a status that
  // is no plain number. 4294967496 is 2^32 + 200, which would pass for 200 if it wrapped at 32
  // bits.
  const std::pair<const char*, int> bad_lines[] = {
      {"HTTP/1.1 200", -3},           {"HTTP 200 OK", -2},     {"HTTP/1.1 x OK", -4},   {"HTTP/1.1 -1 OK", -4},
      {"HTTP/1.1 4294967496 OK", -4}, {"HTTP/1.1 20x OK", -4}, {"HTTP/1.1 +20 OK", -4}, {"HTTP/1.1 0200 OK", -4}};
  for (const auto& [line, result] : bad_lines) {
    EXPECT_EQ(http_response_parser(new http_response).parse_start_line(line), result) << line;
  }
}

}  // namespace
}  // namespace gim
