#include "proxy/libudt.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <udt/udt.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/clock.h"
#include "proxy/libudt_filter.h"
#include "proxy/libudt_socket.h"

namespace libudt {
namespace {

constexpr std::int64_t port_wait_limit_ms = 20000;
constexpr std::chrono::milliseconds port_check_interval{20};
constexpr std::chrono::milliseconds last_handshake_grace{100};
/// The process's table of descriptors grows to the highest number in use, by eight bytes for each.
constexpr rlim_t max_descriptor_table = 32768;
/// The same as the library sets.
constexpr timeval read_time_limit{0, 100};

int startups = 0;

/// The silenced descriptor, or -1, by port.
std::map<std::uint16_t, int>& closed_servers() {
  static auto& servers = *new std::map<std::uint16_t, int>;
  return servers;
}

bool is_free(const gim::inet_socket_address& local) {
  const int probe = bind_udp(local);
  if (probe < 0) return errno != EADDRINUSE;  // any other failure is not worth waiting for
  ::close(probe);
  return true;
}

// The library lets its sockets share a port that it holds, and no other port that is taken.
bool library_can_bind(const gim::inet_socket_address& local) {
  gim::libudt_socket probe;
  return probe.open(AF_INET, SOCK_STREAM, 0) && probe.bind(local);
}

void end_silence(int descriptor, std::uint16_t port) {
  // The descriptor is the library's, so its number may have gone to something else.
  gim::inet_socket_address local;
  socklen_t length = local.sockaddr_length();
  if (::getsockname(descriptor, local.sockaddr_ptr(), &length) != 0 || local.port() != port) return;
  drop_harmful_packets(descriptor);
}

}  // namespace

void startup() {
  UDT::startup();
  ++startups;
}

void cleanup() {
  // It frees servers on the spot, even one for which its own thread is still accepting a connection.
  if (startups > 0) std::this_thread::sleep_for(last_handshake_grace);
  for (; startups > 0; --startups) UDT::cleanup();
  closed_servers().clear();
}

void note_closed_server(std::uint16_t port, int silenced_descriptor) { closed_servers()[port] = silenced_descriptor; }

void await_port(std::uint16_t port) {
  const auto closed = closed_servers().extract(port);
  if (!closed) return;

  const auto local = gim::inet_socket_address::any(port);
  if (is_free(local) || !library_can_bind(local)) return;
  const std::int64_t deadline_ms = monotonic_now_ms() + port_wait_limit_ms;
  while (!is_free(local) && monotonic_now_ms() < deadline_ms) std::this_thread::sleep_for(port_check_interval);
  if (!is_free(local) && library_can_bind(local)) end_silence(closed.mapped(), port);
}

int begin_connect(int handle, const gim::socket_address& peer) {
  // Each connect of the library's seeds the process's random numbers with the wall clock's microseconds and draws its
  // initial sequence number from them, so two that begin in the same microsecond share it. A server takes the second
  // of two connections from one port with one number for a repeat of the first, and answers it with the first one's
  // socket: the second then stands on our side alone, never accepted, and nothing that it sends is acknowledged until
  // the library gives up on it. All the outgoing connections of an instance come from its one port.
  const auto microsecond_now = [] {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  };
  static auto& one_at_a_time = *new std::mutex;
  const std::lock_guard lock(one_at_a_time);
  const int result = UDT::connect(handle, peer.const_sockaddr_ptr(), peer.sockaddr_length());
  // The clock that this one read is no later than now, and the next one is to read a later microsecond.
  for (const auto seen = microsecond_now(); microsecond_now() <= seen;) {
  }
  return result;
}

int bind_udp(const gim::socket_address& local) {
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0 || ::bind(descriptor, local.const_sockaddr_ptr(), local.sockaddr_length()) == 0) return descriptor;
  ::close(descriptor);
  return -1;
}

int move_out_of_the_way(int descriptor) {
  // Up there it may follow another of the library's, whose last read must not block. Losing a datagram does no harm.
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &read_time_limit, sizeof read_time_limit);

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const auto top_quarter = static_cast<int>(std::min(limit.rlim_cur, max_descriptor_table) / 4 * 3);
  const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, top_quarter);
  if (moved < 0) return descriptor;
  ::close(descriptor);
  return moved;
}

}  // namespace libudt
