#include "peers.h"

#include <future>

namespace bench {
namespace {

class tcp_end : public stream {
 public:
  explicit tcp_end(support::tcp_stream socket) : socket_(std::move(socket)) {
    const timeval limit{support::patience.count(), 0};
    setsockopt(socket_.handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  bool send(std::string_view bytes) override { return socket_.send(bytes); }

  std::size_t receive(char* buffer, std::size_t size) override {
    return std::max<ssize_t>(recv(socket_.handle(), buffer, size, 0), 0);
  }

  /// Wakes a thread that is inside a call.
  void interrupt() { shutdown(socket_.handle(), SHUT_RDWR); }

 private:
  support::tcp_stream socket_;
};

/// Serves on a thread of its own for as long as it lives.
class tcp_server {
 public:
  explicit tcp_server(support::tcp_stream socket) : end_(std::move(socket)) {}
  ~tcp_server() { end_.interrupt(); }

 private:
  tcp_end end_;
  std::future<void> serving_ = std::async(std::launch::async, [this] { serve(end_); });
};

double read_figure(support::child_process& peer) {
  const std::string line = peer.read_line();
  if (line.empty()) throw std::runtime_error("the bare library's peer failed");
  return std::stod(line);
}

}  // namespace

double measure_bare_library(const wire& conditions, workload kind, std::chrono::milliseconds length) {
  support::child_process server({BARE_UDT_PEER_PATH});
  const route way(static_cast<std::uint16_t>(read_figure(server)), conditions);
  support::child_process client({BARE_UDT_PEER_PATH, std::to_string(way.port()),
                                 std::string(1, static_cast<char>(kind)), std::to_string(length.count())});
  return read_figure(client);
}

double measure_relays(hop& relays, workload kind, std::chrono::milliseconds length) {
  support::relayed_connection connection = relays.connect();
  relays.expect_only_udt();
  const tcp_server server(std::move(connection.server));
  tcp_end client(std::move(connection.client));
  return measure(kind, client, length);
}

}  // namespace bench
