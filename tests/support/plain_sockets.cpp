/*
 * Wraps the system's blocking socket calls so that failures and stalls surface as exceptions in
 * place of a hung test. Sockets come from bound_socket already bound, and are then connected, set
 * to listen or used for datagrams. await polls for at most patience before a read, an accept or a
 * full send, and checked turns a negative result into a system_error with the call's name. A
 * stream that breaks is no exception: sends return false or 0, and reads return an empty string.
 * send_in_pieces also searches /proc/self/fd for the peer's descriptor, to see when it has read
 * everything.
 */
#include "support/plain_sockets.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace support {
namespace {

constexpr std::size_t max_read = 65536;

int checked(int result, const char* call) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), call);
  return result;
}

// A hang-up or an error also counts as ready, so the call that follows is the one to report it. A
// signal restarts the poll with the whole limit.
bool is_ready(int handle, short events, std::chrono::milliseconds limit) {
  pollfd watched{handle, events, 0};
  return checked(TEMP_FAILURE_RETRY(poll(&watched, 1, static_cast<int>(limit.count()))), "poll") > 0;
}

void await(int handle, short events, const char* what) {
  if (!is_ready(handle, events, patience)) throw std::runtime_error(std::string("timed out waiting to ") + what);
}

void switch_on(int handle, int level, int option) {
  const int on = 1;
  setsockopt(handle, level, option, &on, sizeof on);
}

int bound_socket(int type, const char* host, std::uint16_t port) {
  // The descriptor closes the socket should a later step throw; release hands it over only at the
  // end.
  descriptor socket(checked(::socket(AF_INET, type | SOCK_CLOEXEC, 0), "socket"));
  // Bind is where the system checks this option, so it is set before.
  if (type == SOCK_STREAM && port != 0) switch_on(socket.handle(), SOL_SOCKET, SO_REUSEADDR);
  const gim::inet_socket_address local(inet_addr(host), port);
  checked(bind(socket.handle(), local.const_sockaddr_ptr(), local.sockaddr_length()), "bind");
  if (type == SOCK_STREAM) switch_on(socket.handle(), IPPROTO_TCP, TCP_NODELAY);
  return socket.release();
}

bool same_address(const sockaddr_in& one, const sockaddr_in& other) {
  return one.sin_port == other.sin_port && one.sin_addr.s_addr == other.sin_addr.s_addr;
}

/// Whether `handle` is the end of a TCP connection from `local` to `remote`.
bool connects(int handle, const sockaddr_in& local, const sockaddr_in& remote) {
  sockaddr_in its_local{};
  sockaddr_in its_remote{};
  socklen_t size = sizeof its_local;
  // Descriptors that are not sockets fail here, so any descriptor can be passed in.
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&its_local), &size) != 0 || its_local.sin_family != AF_INET) {
    return false;
  }
  size = sizeof its_remote;
  return getpeername(handle, reinterpret_cast<sockaddr*>(&its_remote), &size) == 0 && same_address(its_local, local) &&
         same_address(its_remote, remote);
}

/// The descriptor of this process that is the other end of the connection of `handle`, or -1 while there is none.
int other_end_of(int handle, sockaddr_in& mine, sockaddr_in& theirs) {
  socklen_t size = sizeof mine;
  checked(getsockname(handle, reinterpret_cast<sockaddr*>(&mine), &size), "getsockname");
  size = sizeof theirs;
  checked(getpeername(handle, reinterpret_cast<sockaddr*>(&theirs), &size), "getpeername");
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int other = std::stoi(entry.path().filename().string());
    // The other end has the same two addresses swapped: with port 40000 here and 8080 there, it is
    // the socket at 8080 whose peer is 40000.
    if (other != handle && connects(other, theirs, mine)) return other;
  }
  return -1;
}

}  // namespace

void descriptor::close() {
  if (handle_ >= 0) ::close(release());
}

bool descriptor::is_readable(std::chrono::milliseconds limit) const { return is_ready(handle_, POLLIN, limit); }

gim::inet_socket_address plain_socket::address() const {
  gim::inet_socket_address local;
  socklen_t length = local.sockaddr_length();
  checked(getsockname(handle(), local.sockaddr_ptr(), &length), "getsockname");
  return local;
}

tcp_stream tcp_stream::connect(std::uint16_t port, const char* from) {
  tcp_stream stream(bound_socket(SOCK_STREAM, from, 0));
  const auto peer = gim::inet_socket_address::loopback(port);
  checked(::connect(stream.handle(), peer.const_sockaddr_ptr(), peer.sockaddr_length()), "connect");
  return stream;
}

bool tcp_stream::send(std::string_view bytes) {
  while (!bytes.empty()) {
    await(handle(), POLLOUT, "send");
    // Without MSG_NOSIGNAL a broken connection would raise SIGPIPE; without MSG_DONTWAIT a long
    // write could block beyond patience.
    const ssize_t sent = ::send(handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN) return false;
    bytes.remove_prefix(std::max<ssize_t>(sent, 0));
  }
  return true;
}

bool tcp_stream::send_in_pieces(std::string_view bytes, std::size_t piece) {
  std::vector<std::string> pieces;
  // piece must be above 0, or the loop never advances. Ten bytes in pieces of 4 go as 4, 4 and 2.
  for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.emplace_back(bytes.substr(at, piece));
  return send_in_pieces(pieces);
}

bool tcp_stream::send_in_pieces(const std::vector<std::string>& pieces) {
  sockaddr_in mine{};
  sockaddr_in theirs{};
  // A connection that the system has set up may be still waiting to be accepted.
  int reader = -1;
  if (!eventually([&] { return (reader = other_end_of(handle(), mine, theirs)) >= 0; })) {
    throw std::runtime_error("the other end is not in this process");
  }
  // Every byte sent has been acknowledged, so it is in the reader's queue or read; and none is left in the queue.
  const auto all_read = [&] {
    int unacknowledged = 0;
    int unread = 0;
    return ioctl(handle(), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0 &&
           ioctl(reader, SIOCINQ, &unread) == 0 && unread == 0;
  };
  // A reader that has closed reads no more; its descriptor may then be another's.
  const auto reader_is_gone = [&] { return !connects(reader, theirs, mine); };
  for (std::size_t at = 0; at < pieces.size(); ++at) {
    if (!send(pieces[at])) return false;
    if (!eventually([&] { return reader_is_gone() || all_read(); })) throw std::runtime_error("the piece was not read");
    // A reader may close once it has the last piece; if it goes after the second of three, at + 1
    // is 2, not 3, and the result is false.
    if (reader_is_gone()) return at + 1 == pieces.size();
  }
  return true;
}

// Makes one write at most; 0 stands for a full buffer and for a failed send alike.
std::size_t tcp_stream::send_some(std::string_view bytes, std::chrono::milliseconds limit) {
  if (!is_ready(handle(), POLLOUT, limit)) return 0;
  return std::max<ssize_t>(::send(handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT), 0);
}

std::string tcp_stream::receive_some(std::size_t max_size) {
  await(handle(), POLLIN, "receive");
  char bytes[max_read];
  const ssize_t size = recv(handle(), bytes, std::min(max_size, sizeof bytes), 0);
  // The caller gets an empty string both here and at an orderly end; this flag tells them apart.
  if (size < 0) was_reset_ = true;
  return std::string(bytes, std::max<ssize_t>(size, 0));
}

std::string tcp_stream::receive(std::size_t size) {
  std::string bytes;
  // With npos as size, only the end of the stream stops the loop. patience applies to each read,
  // not to the whole.
  while (bytes.size() < size) {
    const std::string more = receive_some(size - bytes.size());
    if (more.empty()) break;
    bytes += more;
  }
  return bytes;
}

void tcp_stream::abort() {
  // Lingering for zero seconds makes close discard unsent data and send a reset in place of the
  // orderly end.
  const linger at_once{1, 0};
  setsockopt(handle(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  close();
}

tcp_listener::tcp_listener(const char* host, std::uint16_t port) : plain_socket(bound_socket(SOCK_STREAM, host, port)) {
  checked(listen(handle(), SOMAXCONN), "listen");
}

tcp_stream tcp_listener::accept() {
  await(handle(), POLLIN, "accept");
  return tcp_stream(checked(accept4(handle(), nullptr, nullptr, SOCK_CLOEXEC), "accept"));
}

reserved_tcp_port::reserved_tcp_port() : plain_socket(bound_socket(SOCK_STREAM, "0.0.0.0", 0)) {
  // Set after bind: the port is picked without sharing, and only then opened to servers that set
  // the option too.
  switch_on(handle(), SOL_SOCKET, SO_REUSEADDR);
}

udp_endpoint::udp_endpoint(std::uint16_t port, const char* host) : plain_socket(bound_socket(SOCK_DGRAM, host, port)) {}

void udp_endpoint::send_to(std::string_view bytes, const gim::inet_socket_address& to) {
  const ssize_t sent = sendto(handle(), bytes.data(), bytes.size(), 0, to.const_sockaddr_ptr(), to.sockaddr_length());
  checked(static_cast<int>(sent), "sendto");
}

udp_endpoint::datagram udp_endpoint::receive() {
  await(handle(), POLLIN, "receive a datagram");
  char bytes[max_read];
  gim::inet_socket_address from;
  socklen_t length = from.sockaddr_length();
  const ssize_t size = recvfrom(handle(), bytes, sizeof bytes, 0, from.sockaddr_ptr(), &length);
  // An empty datagram is valid and gives empty bytes; only a negative size throws.
  return {std::string(bytes, checked(static_cast<int>(size), "recvfrom")), from};
}

std::optional<udp_endpoint::datagram> udp_endpoint::try_receive(std::chrono::milliseconds limit) {
  if (!is_readable(limit)) return std::nullopt;
  return receive();
}

}  // namespace support
