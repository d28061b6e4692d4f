#pragma once

#include "net/message_decoder.h"

namespace gim {
namespace detail {

struct dummy_message_decoder_listener final : message_decoder_listener {
  static message_decoder_listener* instance();

  void on_message(message_decoder* /*decoder*/, const decoded_message& /*decoded*/) override {}
  void on_error(message_decoder* /*decoder*/, int /*code*/) override {}
};

/// A decoder that is always stopped, and lets every block go by.
class inert_message_decoder : public object_impl<message_decoder> {
 public:
  bool feed(const std::uint8_t* /*data*/, int /*size*/) override { return true; }
  void reset() override {}
  void stop() override {}
  bool is_stopped() const override { return true; }
  const std::uint8_t* get_pending_data() const override { return nullptr; }
  int get_pending_size() const override { return 0; }
};

}  // namespace detail

/// The base of real decoders: it stores the listener, which is never null.
class message_decoder_adapter : public detail::inert_message_decoder {
 public:
  void set_listener(message_decoder_listener* listener) override {
    listener_ = listener ? listener : detail::dummy_message_decoder_listener::instance();
  }

 protected:
  message_decoder_listener* listener() const { return listener_; }

 private:
  message_decoder_listener* listener_ = detail::dummy_message_decoder_listener::instance();
};

/// Stands in for the decoder of a session that has none. It has no state, so all threads share one.
class dummy_message_decoder final : public detail::inert_message_decoder {
 public:
  static message_decoder* instance();

  void set_listener(message_decoder_listener* /*listener*/) override {}
};

}  // namespace gim
