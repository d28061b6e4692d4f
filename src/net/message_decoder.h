#pragma once

#include <cstdint>

#include "foundation/object.h"

namespace gim {

class message_decoder;
class url_message;

/// Either a message or raw bytes. Valid during the event only: to keep the message, take a reference.
struct decoded_message {
  url_message* message;
  const std::uint8_t* data;
  int size;
};

/// The decoder has given up and stopped.
inline constexpr int decoder_failed = 1;
/// An HTTP header block does not parse. `decoder_failed` follows, unless the listener stops or resets the decoder.
inline constexpr int bad_header_block = -1;

/// A listener may stop, reset or release the decoder from inside either event. The rest of the block is then dropped.
class message_decoder_listener {
 public:
  virtual void on_message(message_decoder* decoder, const decoded_message& decoded) = 0;
  virtual void on_error(message_decoder* decoder, int code) = 0;

 protected:
  ~message_decoder_listener() = default;
};

/// Cuts a stream of bytes into messages. Belongs to one session, and is used on that session's thread.
class message_decoder : public object {
 public:
  /// Not owned. Without a listener, events are dropped.
  virtual void set_listener(message_decoder_listener* listener) = 0;
  /// Takes the next block of the stream. False when bytes stay held for the block after it.
  virtual bool feed(const std::uint8_t* data, int size) = 0;
  /// Drops what is held, and expects the start of a message.
  virtual void reset() = 0;
  /// Drops what is held, and decodes nothing until the next reset.
  virtual void stop() = 0;
  virtual bool is_stopped() const = 0;
  /// The bytes that are held; null when there are none.
  virtual const std::uint8_t* get_pending_data() const = 0;
  virtual int get_pending_size() const = 0;
};

}  // namespace gim
