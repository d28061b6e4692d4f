#pragma once

#include <cerrno>
#include <map>

#include "asio/io_service.h"
#include "asio/tcp_acceptor.h"
#include "net/tcp_server.h"
#include "net/tcp_session.h"

namespace gim {
namespace detail {

struct dummy_io_server_listener final : io_server_listener {
  static io_server_listener* instance();

  bool on_session_accepted(io_server* /*server*/, io_session* /*session*/) override { return false; }
};

}  // namespace detail

class tcp_server_impl : public object_impl<tcp_server>,
                        public tcp_acceptor_listener,
                        public self_holding<tcp_server_impl> {
 public:
  class tcp_server_session;

  explicit tcp_server_impl(io_service* service);
  ~tcp_server_impl() override;

  void set_listener(io_server_listener* listener) override;
  bool start(std::uint16_t port) override;
  void stop() final;
  void set_reuse_address(bool reuse) override { reuse_address_ = reuse; }
  int get_session_count() const override { return static_cast<int>(sessions_.size()); }
  iterator<const io_session>* const_iterate() const override;
  iterator<io_session>* iterate() override;

 protected:
  void on_socket_accept(tcp_acceptor* acceptor, tcp_socket* socket, const inet_socket_address& peer) override;

  /// A new session with a count of 0.
  virtual tcp_server_session* create_session(tcp_socket* socket, const inet_socket_address& peer);

 private:
  template <class Session>
  class session_iterator;

  /// Does nothing for a session that is not in the map.
  void remove_session(tcp_server_session* session);

  ref_ptr<logger> logger_ = get_logger("tcp_server");
  ref_ptr<io_service> io_service_;
  ref_ptr<tcp_acceptor> acceptor_;
  std::map<tcp_server_session*, ref_ptr<tcp_server_session>> sessions_;
  io_server_listener* listener_ = detail::dummy_io_server_listener::instance();
  bool reuse_address_ = false;
  std::uint64_t stop_count_ = 0;
};

/// An accepted connection. It closes itself after an error, and leaves its server when it closes.
class tcp_server_impl::tcp_server_session : public tcp_session {
 public:
  tcp_server_session(tcp_socket* socket, tcp_server_impl* server) : tcp_session(socket), server_(server) {}

  void close() override;

  int close_reason() const { return close_reason_; }
  /// Called by the server as it lets go of the session, which others may still hold.
  void forget_server() { server_ = nullptr; }
  /// The same when the server stops: also closes, without an event.
  void abandon();

 protected:
  void handle_error(int code) override;

 private:
  tcp_server_impl* server_;
  int close_reason_ = ECANCELED;
};

}  // namespace gim
