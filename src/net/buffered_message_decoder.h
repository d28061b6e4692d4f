#pragma once

#include <vector>

#include "net/message_decoder_adapter.h"
#include "net/self_holding.h"

namespace gim {

/// Decodes blocks in place, one unit at a time, and holds an incomplete unit until the next block.
class buffered_message_decoder : public message_decoder_adapter, public self_holding<buffered_message_decoder> {
 public:
  bool feed(const std::uint8_t* data, int size) override;
  void reset() override;
  void stop() override;
  bool is_stopped() const override { return stopped_; }
  const std::uint8_t* get_pending_data() const override { return buffer_.empty() ? nullptr : buffer_.data(); }
  int get_pending_size() const override { return static_cast<int>(buffer_.size()); }

 protected:
  /// The decoder fails when a further block leaves more than `max_held_bytes` of a unit incomplete.
  explicit buffered_message_decoder(int max_held_bytes) : max_held_bytes_(max_held_bytes) {}

  /// Decodes and reports the unit that starts at `data`, and returns its length: 0 when it is incomplete, and a
  /// negative number when it is malformed.
  virtual int decode_step(const std::uint8_t* data, int size) = 0;

  /// Stops, and tells the listener why.
  void fail(int code);

  /// Also the bound that a decode step may set on one unit, so that a unit that comes whole in one block is not
  /// taken where the same bytes in pieces would fail.
  int max_held_bytes() const { return max_held_bytes_; }

 private:
  /// Returns the number of bytes decoded, or -1 when the rest is not wanted: after a failure, or when the listener has
  /// stopped, reset or released the decoder.
  int decode_loop(const std::uint8_t* data, int size);

  std::vector<std::uint8_t> buffer_;
  int max_held_bytes_;
  bool stopped_ = false;
  /// Whether the listener has stopped or reset the decoder during the current step.
  bool interrupted_ = false;
};

}  // namespace gim
