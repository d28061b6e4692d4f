#include "net/tcp_session.h"

#include <utility>

#include "asio/tcp_state.h"

namespace gim {

tcp_session::tcp_session(tcp_socket* socket) { use_socket(socket); }

void tcp_session::use_socket(tcp_socket* socket) {
  socket_ = socket;
  socket_->set_listener(this);
}

inet_socket_address tcp_session::local_address() const {
  inet_socket_address address;
  return get_local_address(address) ? address : inet_socket_address();
}

inet_socket_address tcp_session::remote_address() const {
  inet_socket_address address;
  return get_remote_address(address) ? address : inet_socket_address();
}

void tcp_session::handle_open() {
  const hold self(this);
  stopped_ = paused_ = false;
  socket_->set_listener(this);  // a close has detached us
  io_session_adapter::handle_open();
  if (wants_input()) start_receive();
}

void tcp_session::start_receive() {
  if (is_receive_idle()) socket_->receive(receive_size_);
}

void tcp_session::resume() {
  if (std::exchange(paused_, false) && is_connected()) start_receive();
}

void tcp_session::stop() {
  stopped_ = true;
  get_decoder()->stop();
}

void tcp_session::close_silently() {
  stop();
  socket_->detach_and_close();
}

void tcp_session::disable_nagle() { gim::disable_nagle(socket_->native_handle()); }

void tcp_session::close() {
  close_silently();
  io_session_adapter::close();
}

void tcp_session::detach_and_close() {
  set_listener(nullptr);
  close();
}

void tcp_session::on_socket_receive(tcp_socket* /*socket*/, const std::uint8_t* data, std::size_t size) {
  const hold self(this);
  const ref_ptr<message_decoder> decoder = get_decoder();
  decoder->feed(data, static_cast<int>(size));
  if (wants_input() && !get_decoder()->is_stopped()) start_receive();
}

void tcp_session::on_socket_sent(tcp_socket* /*socket*/, std::size_t bytes) {
  notify(&io_session_listener::on_sent, bytes);
}

void tcp_session::on_message(message_decoder* /*decoder*/, const decoded_message& decoded) {
  // A decoder that was replaced in the middle of a block goes on to its end, out of the reach of `stop`.
  if (!stopped_) notify(&io_session_listener::on_message, decoded);
}

}  // namespace gim
