#include "proxy/libudt_socket.h"

#include <udt/udt.h>

#include <algorithm>
#include <thread>

#include "foundation/clock.h"

// The library does not reuse the number of a closed socket, so a call that races with a close merely fails.

namespace gim {
namespace {

constexpr std::int64_t connect_time_limit_ms = 3000;

/// The library announces neither of the states that we wait for. The pauses grow with the time already spent, so a
/// short wait is hardly prolonged and a long one costs little.
template <class Condition>
void wait_while(Condition condition) {
  using std::chrono::microseconds;
  constexpr microseconds longest_pause{20'000};
  for (microseconds pause{50}; condition(); pause = std::min(pause + pause / 8, longest_pause)) {
    std::this_thread::sleep_for(pause);
  }
}

int unacknowledged_packets(UDTSOCKET handle) {
  std::int32_t count = 0;
  int size = sizeof count;
  UDT::getsockopt(handle, 0, UDT_SNDDATA, &count, &size);
  return count;
}

std::int32_t percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<std::int32_t>(part * 100 / whole) : 0;
}

}  // namespace

void libudt_socket::close() {
  if (const int handle = handle_.exchange(no_handle); handle >= 0) UDT::close(handle);
}

bool libudt_socket::listen(int backlog) { return UDT::listen(handle_, backlog) == 0; }

bool libudt_socket::open(int family, int type, int protocol) {
  close();
  handle_ = UDT::socket(family, type, protocol);
  // Lingering would hold the closing thread for up to three minutes and then drop the rest all the same; `drain`
  // does that job. Accepted sockets inherit the option.
  const linger off{};
  UDT::setsockopt(handle_, 0, UDT_LINGER, &off, sizeof off);
  return is_open();
}

bool libudt_socket::local_address(socket_address& out) const {
  int length = out.sockaddr_length();
  return UDT::getsockname(handle_, out.sockaddr_ptr(), &length) == 0;
}

bool libudt_socket::remote_address(socket_address& out) const {
  int length = out.sockaddr_length();
  return UDT::getpeername(handle_, out.sockaddr_ptr(), &length) == 0;
}

// The library's blocking connects stall each other for a second at a time when they overlap on one port.
bool libudt_socket::connect(const socket_address& peer) {
  const std::int64_t deadline_ms = monotonic_now_ms() + connect_time_limit_ms;
  if (!set_blocking(false) || UDT::connect(handle_, peer.const_sockaddr_ptr(), peer.sockaddr_length()) != 0) {
    return false;
  }
  wait_while([&] { return UDT::getsockstate(handle_) == CONNECTING && monotonic_now_ms() < deadline_ms; });
  return is_connected() && set_blocking(true);
}

bool libudt_socket::set_blocking(bool blocking) {
  return UDT::setsockopt(handle_, 0, UDT_RCVSYN, &blocking, sizeof blocking) == 0;
}

int libudt_socket::send(const void* data, int size) {
  return UDT::send(handle_, static_cast<const char*>(data), size, 0);
}

int libudt_socket::receive(void* buffer, int size) {
  const std::lock_guard lock(receive_mutex_);
  if (rescued_.empty() || !is_open()) return UDT::recv(handle_, static_cast<char*>(buffer), size, 0);
  const int count = std::clamp(size, 0, static_cast<int>(rescued_.size()));
  std::copy_n(rescued_.begin(), count, static_cast<char*>(buffer));
  rescued_.erase(rescued_.begin(), rescued_.begin() + count);
  return count;
}

void libudt_socket::rescue_unread() {
  // A reader that is inside `receive` right now is not stalled, and there will be another chance.
  const std::unique_lock lock(receive_mutex_, std::try_to_lock);
  if (!lock || UDT::getsockstate(handle_) != BROKEN) return;
  char block[16384];
  for (int count = 0; (count = UDT::recv(handle_, block, sizeof block, 0)) > 0;) {
    rescued_.insert(rescued_.end(), block, block + count);
  }
}

int libudt_socket::accept(socket_address& peer) {
  int length = peer.sockaddr_length();
  return UDT::accept(handle_, peer.sockaddr_ptr(), &length);
}

bool libudt_socket::bind(const socket_address& local) {
  return UDT::bind(handle_, local.const_sockaddr_ptr(), local.sockaddr_length()) == 0;
}

bool libudt_socket::is_connected() const { return UDT::getsockstate(handle_) == CONNECTED; }

void libudt_socket::drain() {
  wait_while([this] { return is_connected() && unacknowledged_packets(handle_) > 0; });
}

libudt_socket::loss_sample libudt_socket::sample_loss() {
  UDT::TRACEINFO trace{};
  if (!is_open() || UDT::perfmon(handle_, &trace, /*clear=*/true) != 0) return {};
  return {{percent(trace.pktSndLoss, trace.pktSent), trace.pktSndLossTotal},
          {percent(trace.pktRcvLoss, trace.pktRecv), trace.pktRcvLossTotal}};
}

}  // namespace gim
