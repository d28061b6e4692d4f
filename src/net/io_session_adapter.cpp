/*
 * Swaps a session's listener, handler and decoder, with a shared dummy in place of a null listener
 * or decoder, and raises the open and close events.
 */
#include "net/io_session_adapter.h"

namespace gim {

io_session_listener* detail::dummy_io_session_listener::instance() {
  static dummy_io_session_listener listener;
  return &listener;
}

void io_session_adapter::set_listener(io_session_listener* listener) {
  listener_ = listener ? listener : detail::dummy_io_session_listener::instance();
}

void io_session_adapter::set_handler(io_session_handler* handler) {
  set_listener(handler);
  if (handler) handler_ = handler;
}

void io_session_adapter::set_decoder(message_decoder* decoder) {
  decoder_ = decoder ? decoder : dummy_message_decoder::instance();
  decoder_->set_listener(this);
}

void io_session_adapter::close() {
  if (in_on_close_) return;  // a listener that always closes or reconnects there would recurse without end
  // Keeps the session alive until the flag is cleared, should the listener release it in
  // `on_close`.
  const hold self(this);
  in_on_close_ = true;
  notify(&io_session_listener::on_close);
  in_on_close_ = false;
}

void io_session_adapter::handle_open() {
  // Before the event, so that bytes held from an earlier connection cannot lead the new stream.
  decoder_->reset();
  notify(&io_session_listener::on_open);
}

}  // namespace gim
