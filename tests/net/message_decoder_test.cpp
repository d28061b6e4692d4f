#include <gtest/gtest.h>

#include "event_recorder.h"
#include "net/http_message_decoder.h"

namespace gim {
namespace {

const std::string head = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";

/// A decoder and its listener. A head is recorded as it prints, and the body is collected.
struct decoding final : message_decoder_listener, event_recorder {
  explicit decoding(message_decoder* made = new http_request_decoder) : decoder(made) { decoder->set_listener(this); }

  bool feed(const std::string& block) {
    // Of exactly this size, so that the sanitizer sees a read past the end.
    const std::vector<std::uint8_t> bytes(block.begin(), block.end());
    return decoder->feed(bytes.data(), static_cast<int>(bytes.size()));
  }

  std::string pending() const { return as_text(decoder->get_pending_data(), decoder->get_pending_size()); }

  void on_message(message_decoder*, const decoded_message& decoded) override {
    body += as_text(decoded.data, decoded.size);
    if (decoded.message) record(printable_to_string(*decoded.message));
  }
  void on_error(message_decoder*, int code) override { record("error " + std::to_string(code)); }

  ref_ptr<message_decoder> decoder;
  std::string body;
};

TEST(http_decoder, decodes_the_same_wherever_the_bytes_are_split) {
  const std::string body = "\r\n" + head + "tail";
  const std::string response = "HTTP/1.1 200 OK\r\nA: b\r\n\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n";
  // An interim response is passed over for the final one.
  const std::pair<std::string, std::string> streams[] = {
      {head, head}, {response, response}, {interim + response, response}};
  for (const auto& [stream, message] : streams) {
    const std::string bytes = stream + body;
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
      for (std::size_t second = first; second <= bytes.size(); ++second) {
        decoding d = message == head ? decoding() : decoding(new http_response_decoder(1024));
        d.feed(bytes.substr(0, first));
        d.feed(bytes.substr(first, second - first));
        ASSERT_TRUE(d.feed(bytes.substr(second)));
        ASSERT_EQ(d.rest(), texts{message}) << first << ' ' << second;
        ASSERT_EQ(d.body, body) << first << ' ' << second;
      }
    }
  }
}

TEST(http_decoder, holds_an_incomplete_head_until_it_is_stopped_and_decodes_again_after_a_reset) {
  decoding d;
  EXPECT_TRUE(d.feed(""));
  EXPECT_FALSE(d.feed("GET"));
  EXPECT_FALSE(d.feed(" /"));
  EXPECT_EQ(d.pending(), "GET /");

  d.decoder->stop();
  EXPECT_TRUE(d.decoder->is_stopped());
  EXPECT_EQ(d.decoder->get_pending_data(), nullptr);
  EXPECT_FALSE(d.feed(head));
  EXPECT_EQ(d.rest(), texts{});

  for (int round = 0; round < 2; ++round) {
    d.decoder->reset();
    for (const char byte : head) d.feed({byte});
    EXPECT_EQ(d.rest(), texts{head});
  }
}

/// A head of exactly `length` bytes, its blank line included, that starts with `start` and ends with a long field.
std::string padded_head(const std::string& start, std::size_t length) {
  const std::string field = "A: ";
  const std::string end = "\r\n\r\n";
  return start + field + std::string(length - start.size() - field.size() - end.size(), 'a') + end;
}

// However its bytes are split, a head longer than the limit fails, and one within it is read with the body that
// follows it in the same block; an interim head is bounded on its own. Each row: whether the decoder is the client's,
// the stream, and the events that it gives, with the body.
TEST(http_decoder, bounds_each_head_by_its_own_length_however_it_is_split) {
  constexpr std::size_t request_limit = http_request_decoder::max_header_size;
  constexpr std::size_t response_limit = 9216;  // the client's unless set
  const std::string request = "GET / HTTP/1.1\r\n";
  const std::string response = "HTTP/1.1 200 OK\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n";
  const texts too_long = {"error 1"};
  const struct {
    bool client;
    std::string stream;
    texts events;
    std::string body;
  } cases[] = {
      {false, padded_head(request, request_limit) + "body", {padded_head(request, request_limit)}, "body"},
      {false, padded_head(request, request_limit + 1) + "body", too_long, ""},
      {false, padded_head(request, 10'000) + "body", too_long, ""},
      {false,
       padded_head(request, 1100) + std::string(9000, 'b'),
       {padded_head(request, 1100)},
       std::string(9000, 'b')},
      {false, std::string(request_limit - 1, 'a'), {}, ""},
      // It can end only past the limit.
      {false, std::string(request_limit, 'a'), too_long, ""},
      {false, padded_head(request, request_limit).substr(0, request_limit - 1), {}, ""},
      {true, padded_head(response, response_limit) + "body", {padded_head(response, response_limit)}, "body"},
      {true, padded_head(response, response_limit + 1) + "body", too_long, ""},
      {true,
       padded_head(interim, response_limit) + padded_head(response, response_limit) + "body",
       {padded_head(response, response_limit)},
       "body"},
      {true, padded_head(interim, response_limit + 1) + response + "\r\nbody", too_long, ""},
      {true, padded_head(interim, 100) + padded_head(response, response_limit + 1) + "body", too_long, ""},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {c.stream.size(), std::size_t{1024}}) {
      SCOPED_TRACE(testing::Message() << c.stream.substr(0, c.stream.find('\r')) << ", " << c.stream.size()
                                      << " bytes in pieces of " << piece);
      decoding d = c.client ? decoding(new http_response_decoder(response_limit)) : decoding();
      // As a session does, no more once the decoder has given up.
      for (std::size_t at = 0; at < c.stream.size() && !d.decoder->is_stopped(); at += piece) {
        d.feed(c.stream.substr(at, piece));
      }
      EXPECT_EQ(d.rest(), c.events);
      EXPECT_EQ(d.body, c.body);
      EXPECT_EQ(d.decoder->is_stopped(), c.events == too_long);
      // What is still held is an incomplete head within the limit.
      EXPECT_EQ(d.pending(), c.events.empty() ? c.stream : "");
    }
  }
}

TEST(http_decoder, reports_a_bad_head_twice_unless_the_listener_has_moved_on) {
  decoding d;
  EXPECT_TRUE(d.feed("nonsense\r\n\r\nmore"));
  EXPECT_EQ(d.rest(), (texts{"error -1", "error 1"}));
  EXPECT_TRUE(d.decoder->is_stopped());

  d.decoder->reset();
  d.inside("error -1", [&] { d.decoder->reset(); });
  d.feed("nonsense\r\n\r\n");
  d.feed(head);
  EXPECT_EQ(d.rest(), (texts{"error -1", head}));

  d.decoder->reset();
  d.decoder->set_listener(nullptr);
  d.feed("nonsense\r\n\r\n");
  EXPECT_EQ(d.rest(), texts{});
}

TEST(http_decoder, drops_the_rest_of_a_block_when_the_listener_resets_stops_or_releases_it) {
  for (const std::size_t held : {0, 5}) {
    for (const std::string action : {"reset", "stop", "release"}) {
      SCOPED_TRACE(action + std::to_string(held));
      decoding d;
      d.inside(head, [&] {
        if (action == "reset") d.decoder->reset();
        if (action == "stop") d.decoder->stop();
        if (action == "release") d.decoder.reset();
      });
      d.feed(head.substr(0, held));
      EXPECT_TRUE(d.feed(head.substr(held) + head));
      EXPECT_EQ(d.rest(), texts{head});
      EXPECT_EQ(d.body, "");
      if (action != "reset") continue;
      d.feed(head);
      EXPECT_EQ(d.rest(), texts{head});
    }
  }
}

}  // namespace
}  // namespace gim
