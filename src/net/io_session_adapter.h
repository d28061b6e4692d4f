#pragma once

#include "net/io_session.h"
#include "net/message_decoder_adapter.h"
#include "net/self_holding.h"

namespace gim {
namespace detail {

struct dummy_io_session_listener final : io_session_listener {
  static io_session_listener* instance();

  message_decoder* create_decoder() override { return dummy_message_decoder::instance(); }
};

}  // namespace detail

/// What sessions have in common whatever carries their bytes: a listener and a decoder, neither ever null.
class io_session_adapter : public object_impl<io_session>,
                           public message_decoder_listener,
                           public self_holding<io_session_adapter> {
 public:
  ~io_session_adapter() override { decoder_->set_listener(nullptr); }

  void set_listener(io_session_listener* listener) override;
  void set_handler(io_session_handler* handler) override;
  void set_decoder(message_decoder* decoder) override;
  message_decoder* get_decoder() const override { return decoder_.get(); }
  void close() override;

  /// Called before the session is opened or connected.
  virtual void prepare_open() {}
  /// Starts the session, or starts it afresh, on a connection that is established.
  virtual void handle_open();

 protected:
  /// Raises an event, which both the session and its handler outlive.
  template <class Event, class... Arguments>
  void notify(Event event, const Arguments&... arguments) {
    const hold self(this);
    const ref_ptr<io_session_handler> handler = handler_;
    if (!is_released()) (listener_->*event)(this, arguments...);
  }

 private:
  io_session_listener* listener_ = detail::dummy_io_session_listener::instance();
  ref_ptr<io_session_handler> handler_;
  ref_ptr<message_decoder> decoder_ = dummy_message_decoder::instance();
  bool in_on_close_ = false;
};

}  // namespace gim
