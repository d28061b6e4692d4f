#pragma once

#include "asio/tcp_socket.h"
#include "log/log.h"
#include "net/io_session_adapter.h"

namespace gim {

/// A session over a TCP socket. It receives nothing before `handle_open`, and from then on keeps one receive pending.
/// Releasing it does not close the socket, which lives on for as long as an operation is pending on it.
class tcp_session : public io_session_adapter, public tcp_socket_listener {
 public:
  explicit tcp_session(tcp_socket* socket);
  ~tcp_session() override { socket_->reset_listener(); }

  bool send_bytes(const void* data, std::size_t size) override { return is_open() && socket_->send_bytes(data, size); }
  void receive(std::size_t max_size) override { socket_->receive(max_size); }
  void start_receive() override;
  bool send(const void* data, std::size_t size) override { return is_open() && socket_->send(data, size); }
  void receive_n(std::size_t size) override { socket_->receive_n(size); }
  int send_queue_size() const override { return socket_->send_queue_size(); }
  void set_max_send_queue(int count) override { socket_->set_max_send_queue(count); }
  int get_max_send_queue() const override { return socket_->get_max_send_queue(); }
  bool is_connected() const override { return is_open() && socket_->is_connected(); }
  bool is_receive_idle() const override { return !socket_->is_receiving(); }
  bool get_local_address(socket_address& out) const override { return socket_->get_local_address(out); }
  bool get_remote_address(socket_address& out) const override { return socket_->get_remote_address(out); }
  inet_socket_address local_address() const override;
  inet_socket_address remote_address() const override;
  void close() override;
  void detach_and_close() override;
  void stop() override;
  void shutdown_send() override { socket_->shutdown_send(); }
  void handle_open() override;

  bool is_open() const { return socket_->is_open(); }
  /// The most that one receive asks for.
  void set_receive_size(std::size_t size) { receive_size_ = size; }
  void pause() override { paused_ = true; }
  void resume() override;
  /// `gim::disable_nagle`, so that a head and a body in two writes do not wait for the peer's delayed acknowledgement.
  /// Only for a socket that the io service made, whose handle is a descriptor.
  void disable_nagle();

 protected:
  void on_socket_receive(tcp_socket* socket, const std::uint8_t* data, std::size_t size) override;
  void on_socket_send_failed(tcp_socket* /*socket*/, int error) override { handle_error(error); }
  void on_socket_error(tcp_socket* /*socket*/, int error) override { handle_error(error); }
  void on_socket_sent(tcp_socket* /*socket*/, std::size_t bytes) override;
  void on_message(message_decoder* decoder, const decoded_message& decoded) override;
  void on_error(message_decoder* /*decoder*/, int code) override { handle_error(code); }

  virtual void handle_error(int code) { notify(&io_session_listener::on_error, code); }

  tcp_socket* socket() const { return socket_.get(); }
  /// Holds `socket` in place of the one before, and listens to it.
  void use_socket(tcp_socket* socket);
  /// Closes without an event, now or later.
  void close_silently();

 private:
  bool wants_input() const { return !stopped_ && !paused_ && !is_released(); }

  ref_ptr<logger> logger_ = get_logger("tcp_session");
  ref_ptr<tcp_socket> socket_;
  std::size_t receive_size_ = 2048;
  bool stopped_ = false;
  bool paused_ = false;
};

}  // namespace gim
