#pragma once

#include <random>

#include "fuzz/fuzz.h"
#include "net/http_message_decoder.h"
#include "net/http_persistence.h"

namespace fuzz {

/// What the server or the client makes of where the body of `message` ends.
inline std::string framing_of(gim::url_message& message) {
  if (auto* request = dynamic_cast<gim::url_request*>(&message)) {
    return gim::frames_body_soundly(*request) ? "framed by " + std::to_string(gim::declared_body_length(*request))
                                              : "refused";
  }
  const auto length = gim::parse_content_length(message.get_header("Content-Length"));
  return length ? "length " + std::to_string(*length) : "no length";
}

/// What a decoder made of a stream.
struct transcript final : gim::message_decoder_listener {
  void on_message(gim::message_decoder*, const gim::decoded_message& decoded) override {
    if (decoded.message) {
      head += gim::printable_to_string(*decoded.message) + framing_of(*decoded.message);
    } else {
      body.append(decoded.data, decoded.data + decoded.size);
    }
  }
  void on_error(gim::message_decoder*, int code) override { errors += std::to_string(code) + ' '; }

  std::string head;
  std::string body;
  std::string errors;
};

/// Feeds `stream` in blocks of 1 to `longest` bytes, which the stream's own contents choose. Like a session, it feeds
/// no more once the decoder has given up.
inline transcript decode(gim::ref_ptr<gim::message_decoder> decoder, const std::string& stream, std::size_t longest,
                         int max_header_size) {
  transcript seen;
  decoder->set_listener(&seen);
  std::minstd_rand random(std::hash<std::string>()(stream));
  for (std::size_t at = 0, size = 0; at < stream.size() && !decoder->is_stopped(); at += size) {
    size = std::min(1 + random() % longest, stream.size() - at);
    const std::vector<std::uint8_t> block(&stream[at], &stream[at] + size);  // its own memory, so overruns show
    decoder->feed(block.data(), static_cast<int>(size));
    // What is held is a head that has not ended within the limit yet, however long the block was.
    REQUIRE(decoder->get_pending_size() < max_header_size);
  }
  return seen;
}

/// A stream decodes the same wherever it is split: each head, an interim response's too, is bounded by its own length
/// and not by how much of it one block brings.
template <class MakeDecoder>
void check_splits(MakeDecoder make_decoder, const std::string& stream, int max_header_size) {
  const transcript whole = decode(make_decoder(), stream, SIZE_MAX, max_header_size);
  REQUIRE(stream.compare(stream.size() - whole.body.size(), std::string::npos, whole.body) == 0);
  for (const std::size_t longest : {5, 300, 2000}) {
    const transcript split = decode(make_decoder(), stream, longest, max_header_size);
    REQUIRE(split.head == whole.head && split.body == whole.body && split.errors == whole.errors);
  }
}

}  // namespace fuzz
