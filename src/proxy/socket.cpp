#include "proxy/socket.h"

#include <cerrno>

namespace {

// A UDT server turns away every connect that finds its backlog full, so this has to hold a whole burst of clients.
constexpr int backlog = 128;

/// Repeats `transfer(offset)` until `size` bytes have moved.
template <class Transfer>
int transfer_all(int size, Transfer transfer) {
  int done = 0;
  while (done < size) {
    const int result = transfer(done);
    if (result <= 0) return result;
    done += result;
  }
  return done;
}

}  // namespace

namespace gim {

int socket_base::last_error() const { return errno; }

int socket_base::send_n(const void* data, int size) {
  return transfer_all(size, [&](int done) { return send(static_cast<const char*>(data) + done, size - done); });
}

int socket_base::receive_n(void* buffer, int size) {
  return transfer_all(size, [&](int done) { return receive(static_cast<char*>(buffer) + done, size - done); });
}

}  // namespace gim

bool bind_tcp_server(gim::socket& server, const gim::socket_address& local) {
  const int on = 1;
  return server.open(AF_INET, SOCK_STREAM, 0) && server.setsockopt(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) &&
         server.bind(local);
}

bool listen_tcp_server(gim::socket& server) { return server.listen(backlog); }

bool open_tcp_server(gim::socket& server, const gim::socket_address& local) {
  return bind_tcp_server(server, local) && listen_tcp_server(server);
}
