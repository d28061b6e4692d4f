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

TEST(http_decoder, bounds_only_a_head_that_is_still_incomplete) {
  const auto start_of = [](std::size_t size) {
    return ("GET / HTTP/1.1\r\nA: " + std::string(size, 'a')).substr(0, size);
  };
  const struct {
    std::size_t first_block;
    std::string second_block;
    bool fails;
    std::size_t body;
  } cases[] = {
      {8000, std::string(192, 'a'), false, 0},
      {8000, std::string(193, 'a'), true, 0},
      {1100, "\r\n\r\n" + std::string(8188, 'b'), false, 8188},
      {9000, "a", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_block.size());
    decoding d;
    EXPECT_FALSE(d.feed(start_of(c.first_block)));
    d.feed(c.second_block);
    EXPECT_EQ(d.rest() == texts{"error 1"}, c.fails);
    EXPECT_EQ(d.decoder->is_stopped(), c.fails);
    EXPECT_EQ(d.body.size(), c.body);
    EXPECT_EQ(d.pending().empty(), c.fails || c.body > 0);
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
