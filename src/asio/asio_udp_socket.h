#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "asio/listenable_mixin.h"
#include "asio/udp_socket.h"
#include "log/log.h"

namespace gim {
namespace detail {

struct dummy_udp_socket_listener : udp_socket_listener {
  void on_socket_receive(udp_socket*, const std::uint8_t*, std::size_t, const inet_socket_address&) override {}
  void on_socket_receive_failed(udp_socket*, int) override {}
};

struct checked_udp_socket_listener final : dummy_udp_socket_listener {};

}  // namespace detail

class asio_udp_socket final
    : public closable_listenable_mixin<object_impl<udp_socket>, udp_socket_listener, detail::dummy_udp_socket_listener,
                                       detail::checked_udp_socket_listener>,
      public intrusive_shared_from_this<asio_udp_socket> {
 public:
  explicit asio_udp_socket(std::shared_ptr<boost::asio::io_context> loop);
  /// Takes over a descriptor, on which a send waits for room.
  asio_udp_socket(std::shared_ptr<boost::asio::io_context> loop, int handle);

  bool is_open() const override { return socket_.is_open(); }
  void close() override;
  bool open(std::uint16_t port) override;
  void receive(std::size_t max_size) override;
  bool send_to(const void* data, std::size_t size, const socket_address& to) override;
  inet_socket_address local_address() const override;
  bool get_local_address(socket_address& out) const override { return is_open() && local_address().copy_to(out); }
  void set_receive_buffer_size(int bytes) override;

 private:
  struct udp_receive_session;

  void report_finished_receives();
  void log_failed_send(std::size_t size, const boost::system::error_code& error);

  ref_ptr<logger> logger_ = get_logger("asio_udp_socket");
  std::shared_ptr<boost::asio::io_context> loop_;
  boost::asio::ip::udp::socket socket_;
  /// Those not reported yet, the oldest first.
  std::deque<std::shared_ptr<udp_receive_session>> receives_;

  /// The sends that failed in one way since it was last logged. A flood of datagrams that ask for replies to where
  /// none can go would otherwise fill the log, and roll its history away.
  struct failure_record {
    std::int64_t logged_ms;
    std::uint64_t left_out;
  };
  /// One entry for each error met: a few.
  std::map<boost::system::error_code, failure_record> failures_;
};

}  // namespace gim
