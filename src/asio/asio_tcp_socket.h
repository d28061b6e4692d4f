#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <list>
#include <memory>
#include <optional>

#include "asio/listenable_mixin.h"
#include "asio/tcp_socket.h"
#include "foundation/basic_buffer.h"
#include "log/log.h"

namespace gim {
namespace detail {

struct dummy_tcp_socket_listener : tcp_socket_listener {
  void on_socket_receive(tcp_socket*, const std::uint8_t*, std::size_t) override {}
  void on_socket_error(tcp_socket*, int) override {}
  void on_socket_send_failed(tcp_socket*, int) override {}
};

struct checked_tcp_socket_listener final : dummy_tcp_socket_listener {};

}  // namespace detail

class asio_tcp_socket final
    : public closable_listenable_mixin<object_impl<tcp_socket>, tcp_socket_listener, detail::dummy_tcp_socket_listener,
                                       detail::checked_tcp_socket_listener>,
      public intrusive_shared_from_this<asio_tcp_socket> {
 public:
  using stream_socket = boost::asio::ip::tcp::socket;

  explicit asio_tcp_socket(std::shared_ptr<boost::asio::io_context> loop);
  /// Takes over a descriptor, which does not count as connected until an operation on it has succeeded.
  asio_tcp_socket(std::shared_ptr<boost::asio::io_context> loop, int handle);
  asio_tcp_socket(std::shared_ptr<boost::asio::io_context> loop, stream_socket accepted);
  /// A connection that nobody closed in good order was not finished, so one armed to reset on close is cut.
  ~asio_tcp_socket() override { connection_->close(closing::as_armed); }

  bool bind(const socket_address& address) override;
  bool bind_port(std::uint16_t port) override { return bind(inet_socket_address::any(port)); }
  /// In good order, even for a connection armed to reset on close (`gim::set_reset_on_close`).
  void close() override;
  bool shutdown_send() override;
  void abort() override;
  bool is_open() const override { return connection_->stream.is_open(); }
  bool is_connected() const override { return connection_->connected; }
  int native_handle() const override { return connection_->stream.native_handle(); }
  void receive(std::size_t max_size) override { start_read(connection_, {max_size, /*exact=*/false}); }
  void receive_n(std::size_t size) override { start_read(connection_, {size, /*exact=*/true}); }
  bool send_bytes(const void* data, std::size_t size) override { return send(data, size); }
  bool send(const void* data, std::size_t size) override;
  bool is_sending() const override { return !connection_->send_queue.empty(); }
  bool is_receiving() const override { return connection_->receiving; }
  bool connect(const socket_address& address) override;
  void set_max_send_queue(int count) override;
  int get_max_send_queue() const override { return max_send_queue_; }
  int send_queue_size() const override { return static_cast<int>(connection_->send_queue.size()); }
  bool get_local_address(socket_address& out) const override { return is_open() && local_address().copy_to(out); }
  bool get_remote_address(socket_address& out) const override { return is_open() && remote_address().copy_to(out); }

  inet_socket_address local_address() const;
  inet_socket_address remote_address() const;

 private:
  using error_code = boost::system::error_code;
  using buffer_ptr = std::shared_ptr<byte_buffer>;

  enum class closing { in_good_order, cut, as_armed };

  struct read_request {
    std::size_t size;
    bool exact;
  };

  /// The state of one connection. Operations hold the one that they were started on, and a close moves on to a fresh
  /// one, so a late completion can neither disturb the next connection nor carry on writing into it.
  ///
  /// Nothing is read or written while it is connecting: the system gives a connect's error to whichever call comes
  /// first, and the connect would then look like a success.
  struct connection {
    explicit connection(boost::asio::io_context& loop) : stream(loop) {}
    void close(closing how);
    /// Notes how an operation ended, and returns the number for the listener.
    int complete(const error_code& error);
    /// Lets the next read, or the next write, start after one that failed.
    void rearm(stream_socket::wait_type direction);
    /// Ends the sending side, once nothing is queued.
    void shutdown_send_when_written();
    /// After an end of stream: whether the peer cut the connection short instead.
    bool was_reset();

    stream_socket stream;
    /// The front buffer is the one being written.
    std::list<buffer_ptr> send_queue;
    std::optional<read_request> read_after_connect;
    bool connecting = false;
    bool connected = false;
    /// It stood at some time, so that the system's view of it tells how it ended.
    bool established = false;
    bool receiving = false;
    bool closed = false;
    bool send_shut = false;
    /// Whether the end of stream was tried, and whether it went out: none does on a connection that broke first.
    bool end_sent = false;
    bool end_went_out = false;
  };

  // Transfers go step by step rather than through Asio's composed operations, so that no step starts after a close:
  // its failure would come after the events of the next connection.
  void start_read(const std::shared_ptr<connection>& from, read_request request);
  void read_into(const std::shared_ptr<connection>& from, const buffer_ptr& buffer, bool exact, std::size_t done);
  void on_read(const std::shared_ptr<connection>& from, const buffer_ptr& buffer, bool exact, error_code error,
               std::size_t size);
  void start_write(const std::shared_ptr<connection>& to);
  void write_front(const std::shared_ptr<connection>& to, std::size_t done);
  void on_written(const std::shared_ptr<connection>& to, error_code error, std::size_t size);
  void on_connect(const std::shared_ptr<connection>& attempt, const error_code& error);

  ref_ptr<logger> logger_ = get_logger("asio_tcp_socket");
  std::shared_ptr<boost::asio::io_context> loop_;
  std::shared_ptr<connection> connection_;
  int max_send_queue_ = 16;
  std::list<buffer_ptr> receive_pool_;
};

}  // namespace gim
