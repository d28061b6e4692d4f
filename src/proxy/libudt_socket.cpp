#include "proxy/libudt_socket.h"

#include <udt/udt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>
#include <utility>

#include "foundation/clock.h"
#include "foundation/run_clock.h"
#include "log/log.h"
#include "proxy/libudt.h"
#include "proxy/libudt_filter.h"
#include "proxy/tcp_leg.h"

// The library does not reuse the number of a closed socket, so a call that races with a close merely fails.

namespace gim {
namespace {

// The library's blocking connects stall each other for a second at a time when they overlap on one port, so we use its
// non-blocking ones. Giving up on one of those has two traps, and both bring the process down:
//  - A close while the library's thread is completing the connect makes that thread throw. So we first switch back to
//    blocking mode, in which it leaves replies alone, and let a completion that has already begun finish.
//  - After 3000 ms the library lets the connect expire, but keeps a pointer to the socket that a close no longer
//    removes. So we close before that; and should the process have been held up for too long, never.
constexpr std::int64_t last_reply_ms = 2450;
constexpr std::int64_t completion_grace_ms = 250;
constexpr std::int64_t last_safe_close_ms = 2950;
/// Far longer than any pause of the connect's own loops: a longer one is a standstill of the process.
constexpr std::int64_t longest_connect_pause_ms = 1000;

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

bool read_option(UDTSOCKET handle, UDT::SOCKOPT option, std::int32_t& value) {
  int size = sizeof value;
  return UDT::getsockopt(handle, 0, option, &value, &size) == 0;
}

std::int32_t read_option(UDTSOCKET handle, UDT::SOCKOPT option) {
  std::int32_t value = 0;
  read_option(handle, option, value);
  return value;
}

bool set_blocking(UDTSOCKET handle, bool blocking) {
  return UDT::setsockopt(handle, 0, UDT_RCVSYN, &blocking, sizeof blocking) == 0;
}

bool is_connecting(UDTSOCKET handle) { return UDT::getsockstate(handle) == CONNECTING; }

void let_completion_finish(UDTSOCKET handle) {
  const std::int64_t end_ms = monotonic_now_ms() + completion_grace_ms;
  const auto is_completing = [&] { return (read_option(handle, UDT_EVENT) & UDT_EPOLL_OUT) != 0; };
  wait_while([&] { return is_connecting(handle) && (monotonic_now_ms() < end_ms || is_completing()); });
}

std::int32_t percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<std::int32_t>(part * 100 / whole) : 0;
}

}  // namespace

libudt_socket::libudt_socket(int handle) : socket_base(handle) {
  if (handle >= 0) watch_connection();
}

libudt_socket::~libudt_socket() {
  close();
  if (epoll_ >= 0) UDT::epoll_release(epoll_);
}

void libudt_socket::watch_connection() {
  if (epoll_ >= 0) UDT::epoll_release(epoll_);
  epoll_ = UDT::epoll_create();
  const int events = UDT_EPOLL_IN;
  watching_ = epoll_ >= 0 && UDT::epoll_add_usock(epoll_, handle_, &events) == 0;
  const std::lock_guard lock(judge_mutex_);
  judge_.emplace(boot_time_now_ms());
}

libudt_end_judge::mark libudt_socket::read_mark(int handle) const {
  // The library marks a socket that it gave up on just after it has woken the reader, on the same thread of its own:
  // within 1 ms when measured with six such ends at once, but 100 ms were too few for a relay on a machine with a
  // load of 20 on 8 cores, where that thread waits its turn. Nothing tells of an announced end instead, so this waits
  // for a mark as long as such a machine can plausibly hold the library up. Only an end that comes after a long silence
  // asks, and an announced one is then passed on that much later.
  constexpr std::int64_t mark_wait_ms = 2000;
  // What the library reports when the wait ran out with nothing marked; any other failure leaves the mark unread.
  const int timed_out = CUDTException::ETIMEOUT;
  using mark = libudt_end_judge::mark;
  if (!watching_) return mark::unreadable;
  std::set<UDTSOCKET> readable;
  if (UDT::epoll_wait(epoll_, &readable, nullptr, mark_wait_ms) > 0) {
    return readable.count(handle) > 0 ? mark::set : mark::unreadable;
  }
  return UDT::getlasterror().getErrorCode() == timed_out ? mark::clear : mark::unreadable;
}

void libudt_socket::close() {
  const std::lock_guard lock(close_mutex_);
  if (const int handle = handle_.exchange(no_handle); handle >= 0 && !connecting_) UDT::close(handle);
}

bool libudt_socket::listen(int backlog) { return UDT::listen(handle_, backlog) == 0; }

bool libudt_socket::open(int family, int type, int protocol) {
  close();
  udp_descriptor_ = no_handle;
  if (epoll_ >= 0) UDT::epoll_release(std::exchange(epoll_, no_handle));
  watching_ = false;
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

bool libudt_socket::connect(const socket_address& peer) {
  std::unique_lock lock(close_mutex_);
  const UDTSOCKET handle = handle_;
  connecting_ = true;
  lock.unlock();

  // The library's own limits run on the wall's time, ours on the time for which we ran.
  const auto elapsed_ms = [start_ms = monotonic_now_ms()] { return monotonic_now_ms() - start_ms; };
  run_clock ran(longest_connect_pause_ms);
  ran.sample();
  if (set_blocking(handle, false)) libudt::begin_connect(handle, peer);
  wait_while([&] {
    ran.sample();
    return is_open() && is_connecting(handle) && elapsed_ms() < last_reply_ms;
  });
  set_blocking(handle, true);
  let_completion_finish(handle);
  connect_run_ms_ = ran.sample();
  stood_still_while_connecting_ = ran.stood_still();

  lock.lock();
  connecting_ = false;
  if (is_connected()) {
    watch_connection();
    return true;
  }
  handle_ = no_handle;
  if (!is_connecting(handle) || elapsed_ms() < last_safe_close_ms) UDT::close(handle);
  return false;
}

int libudt_socket::send(const void* data, int size) {
  return UDT::send(handle_, static_cast<const char*>(data), size, 0);
}

int libudt_socket::receive(void* buffer, int size) {
  const std::lock_guard lock(receive_mutex_);
  if (rescued_.empty() || !is_open()) {
    const UDTSOCKET handle = handle_;
    const std::uint64_t looks = looks_so_far();
    const int count = UDT::recv(handle, static_cast<char*>(buffer), size, 0);
    if (count > 0) note_taken(count, looks);
    if (count >= 0 || !is_open()) return count;  // our own close says nothing of the peer
    if (is_announced_end(handle)) return 0;
    errno = ECONNRESET;
    return -1;
  }
  const int count = std::clamp(size, 0, static_cast<int>(rescued_.size()));
  std::copy_n(rescued_.begin(), count, static_cast<char*>(buffer));
  rescued_.erase(rescued_.begin(), rescued_.begin() + count);
  rescued_size_ = static_cast<std::int64_t>(rescued_.size());
  return count;
}

bool libudt_socket::is_announced_end(int handle) {
  std::optional<bool> announced;
  {
    const std::lock_guard lock(judge_mutex_);
    // The library still tells, after the end, what the peer has not acknowledged.
    announced = judge_ ? judge_->is_announced_end(boot_time_now_ms(), read_option(handle, UDT_SNDDATA)) : false;
  }
  if (announced) return *announced;
  const auto mark = read_mark(handle);  // which may wait, so not under the lock that the tick takes
  const std::lock_guard lock(judge_mutex_);
  return judge_->is_announced_end_by_mark(mark);
}

std::uint64_t libudt_socket::looks_so_far() {
  const std::lock_guard lock(judge_mutex_);
  return judge_ ? judge_->looks() : 0;
}

void libudt_socket::note_taken(int bytes, std::uint64_t looks_before) {
  const bool connected = is_connected();
  const std::lock_guard lock(judge_mutex_);
  if (judge_) judge_->on_taken(bytes, looks_before, connected, boot_time_now_ms());
}

void libudt_socket::watch_peer() {
  libudt_end_judge::look seen;
  seen.connected = is_connected();
  if (UDT::TRACEINFO trace{}; UDT::perfmon(handle_, &trace, /*clear=*/false) == 0) {
    // Keep-alives are not counted, so an idle peer goes unseen.
    seen.arrivals = trace.pktRecvTotal + trace.pktRecvACKTotal + trace.pktRecvNAKTotal;
  }
  // Both count packets, and stay readable for a while after the end.
  if (std::int32_t count = 0; read_option(handle_, UDT_RCVDATA, count)) seen.unread_packets = count;
  if (std::int32_t count = 0; read_option(handle_, UDT_SNDDATA, count)) seen.unacknowledged_packets = count;
  bool lost = false;
  {
    const std::lock_guard lock(judge_mutex_);
    if (judge_) {
      const std::int64_t now_ms = boot_time_now_ms();
      judge_->on_look(seen, now_ms);
      lost = judge_->is_peer_lost(now_ms);
    }
  }
  if (lost) {
    GIM_APP_LOG(info) << "UDT: give up on a peer that showed nothing since our standstill " << handle_.load();
    return close();
  }
  if (!seen.connected) rescue_unread();
}

void libudt_socket::rescue_unread() {
  // A reader that is inside `receive` right now is not stalled, and there will be another chance.
  const std::unique_lock lock(receive_mutex_, std::try_to_lock);
  if (!lock || UDT::getsockstate(handle_) != BROKEN) return;
  rescuing_ = true;
  char block[16384];
  for (;;) {
    const std::uint64_t looks = looks_so_far();
    const int count = UDT::recv(handle_, block, sizeof block, 0);
    if (count <= 0) break;
    rescued_.insert(rescued_.end(), block, block + count);
    rescued_size_ = static_cast<std::int64_t>(rescued_.size());
    note_taken(count, looks);
  }
  rescuing_ = false;
}

int libudt_socket::accept(socket_address& peer) {
  int length = peer.sockaddr_length();
  return UDT::accept(handle_, peer.sockaddr_ptr(), &length);
}

bool libudt_socket::bind(const socket_address& local) {
  const int bound = libudt::bind_udp(local);
  if (bound < 0) {  // taken, but perhaps by the library, which then shares it
    return UDT::bind(handle_, local.const_sockaddr_ptr(), local.sockaddr_length()) == 0;
  }
  const int descriptor = libudt::move_out_of_the_way(bound);
  libudt::drop_harmful_packets(descriptor);
  if (UDT::bind2(handle_, descriptor) != 0) {
    ::close(descriptor);
    return false;
  }
  udp_descriptor_ = descriptor;
  return true;
}

int libudt_socket::silence_port() {
  if (!is_open() || udp_descriptor_ < 0) return no_handle;
  libudt::drop_all_packets(udp_descriptor_);
  return udp_descriptor_;
}

bool libudt_socket::is_connected() const { return UDT::getsockstate(handle_) == CONNECTED; }

bool libudt_socket::drain() {
  wait_while([this] { return is_connected() && read_option(handle_, UDT_SNDDATA) > 0; });
  // The library still tells, after the end, what the peer has not acknowledged; a closed socket tells nothing.
  std::int32_t unacknowledged = 0;
  return read_option(handle_, UDT_SNDDATA, unacknowledged) && unacknowledged == 0;
}

void libudt_socket::await_reader(const socket& destination) {
  // Bytes, as near as the library tells: it counts what is unread in packets.
  const auto waiting_bytes = [this] {
    std::int64_t waiting = 0;
    if (std::int32_t packets = 0; read_option(handle_, UDT_RCVDATA, packets)) {
      waiting = std::int64_t{packets} * libudt_end_judge::largest_packet_bytes;
    }
    // In the order in which a rescue moves them, so that bytes on their way from the library to `rescued_` are
    // counted at least once.
    const bool rescuing = rescuing_;
    return waiting + (rescuing ? 1 : 0) + rescued_size_;
  };
  // However long the reader pauses, a peer that lives takes what is passed on in the end; one that has gone takes
  // nothing, and a close of ours drops it all anyway.
  wait_while([&] { return is_open() && destination.is_connected() && waiting_bytes() > 0; });
}

libudt_socket::loss_sample libudt_socket::sample_loss() {
  UDT::TRACEINFO trace{};
  if (!is_open() || UDT::perfmon(handle_, &trace, /*clear=*/true) != 0) return {};
  return {{percent(trace.pktSndLoss, trace.pktSent), trace.pktSndLossTotal},
          {percent(trace.pktRcvLoss, trace.pktRecv), trace.pktRcvLossTotal}};
}

}  // namespace gim
