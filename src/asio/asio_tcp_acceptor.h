#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "asio/listenable_mixin.h"
#include "asio/tcp_acceptor.h"

namespace gim {
namespace detail {

struct dummy_tcp_acceptor_listener : tcp_acceptor_listener {
  void on_socket_accept(tcp_acceptor*, tcp_socket*, const inet_socket_address&) override {}
};

struct checked_tcp_acceptor_listener final : dummy_tcp_acceptor_listener {};

}  // namespace detail

class asio_tcp_acceptor final
    : public closable_listenable_mixin<object_impl<tcp_acceptor>, tcp_acceptor_listener,
                                       detail::dummy_tcp_acceptor_listener, detail::checked_tcp_acceptor_listener>,
      public intrusive_shared_from_this<asio_tcp_acceptor> {
 public:
  explicit asio_tcp_acceptor(std::shared_ptr<boost::asio::io_context> loop);
  /// Takes over a descriptor, and starts no accept on it.
  asio_tcp_acceptor(std::shared_ptr<boost::asio::io_context> loop, int handle);

  bool is_open() const override { return acceptor_.is_open(); }
  bool get_local_address(socket_address& out) const override { return is_open() && local_address().copy_to(out); }
  inet_socket_address local_address() const override;
  void close() override;
  bool open(std::uint16_t port, bool reuse_address) override;

 private:
  using error_code = boost::system::error_code;

  void start_accept();
  void start_accept_after_pause();
  void on_accept(const error_code& error, boost::asio::ip::tcp::socket accepted, std::uint64_t opening);

  std::shared_ptr<boost::asio::io_context> loop_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  /// Changes with every close, so that a completion from before it starts no second chain of accepts.
  std::uint64_t opening_ = 0;
};

}  // namespace gim
