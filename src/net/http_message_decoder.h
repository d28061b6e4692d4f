#pragma once

#include <string_view>

#include "net/buffered_message_decoder.h"
#include "net/url_message.h"

namespace gim {

/// Reports one header block as a message, and every byte after it as body until the next reset. Where a body ends is
/// for the listener to know. A head, its blank line included, that is longer than the maximum held bytes fails with
/// `decoder_failed`, whether it comes in one block or in many; so does each interim head on its own.
class http_message_decoder : public buffered_message_decoder {
 public:
  void reset() override;

 protected:
  using buffered_message_decoder::buffered_message_decoder;

  int decode_step(const std::uint8_t* data, int size) override;
  /// Null when the block does not parse.
  virtual ref_ptr<url_message> parse(std::string_view block) const = 0;
  /// Whether `message` is followed by another head rather than a body.
  virtual bool is_interim(const url_message& /*message*/) const { return false; }

 private:
  int decode_header_block(std::string_view bytes);

  bool header_phase_ = true;
};

/// Its messages are `url_request`s.
class http_request_decoder final : public http_message_decoder {
 public:
  static constexpr int max_header_size = 8192;

  http_request_decoder() : http_message_decoder(max_header_size) {}

 private:
  ref_ptr<url_message> parse(std::string_view block) const override;
};

/// Its messages are final `url_response`s. An interim (1xx) response has no body, and is passed over for the one that
/// follows it.
class http_response_decoder final : public http_message_decoder {
 public:
  explicit http_response_decoder(int max_header_size) : http_message_decoder(max_header_size) {}

 private:
  ref_ptr<url_message> parse(std::string_view block) const override;
  bool is_interim(const url_message& message) const override;
};

}  // namespace gim
