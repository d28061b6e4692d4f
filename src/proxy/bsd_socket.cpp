#include "proxy/bsd_socket.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "log/log.h"
#include "proxy/tcp_leg.h"

namespace gim {
namespace {

constexpr std::chrono::microseconds wake_up_interval{100};
constexpr std::chrono::milliseconds drain_check_interval{50};

/// How long the users of a descriptor that is being reset may take to leave on their own, before a writer that waits
/// for room is woken too.
constexpr int reader_only_wake_ups = 100;

}  // namespace

template <class Call>
int bsd_socket::with_descriptor(Call call) const {
  const std::shared_lock in_use(in_use_);
  int result = -1;
  do {
    const int descriptor = handle_;
    if (descriptor < 0) {
      errno = EBADF;
      return -1;
    }
    result = static_cast<int>(call(descriptor));
  } while (result < 0 && errno == EINTR);
  return result;
}

void bsd_socket::end(closing how) {
  const int descriptor = handle_.exchange(no_handle);
  if (descriptor < 0) return;
  if (how == closing::in_good_order) gim::set_reset_on_close(descriptor, false);
  const bool abortive = how == closing::cut || (how == closing::as_armed && gim::resets_on_close(descriptor));

  // Every thread that is inside a call on the descriptor must be woken before it can be closed. Shutting both sides
  // does that, but puts an end of stream on the wire. Shutting only the receiving side wakes readers, accepts and
  // connects and tells the peer nothing, so a reset is first woken that way: only a writer that waits for room needs
  // the sending side shut, and its end of stream then queues behind the bytes that it could not send, which the reset
  // of the close throws away unsent.
  GIM_APP_LOG(info) << (abortive ? "BSD: reset socket " : "BSD: shutdown socket ") << descriptor;
  if (abortive) gim::set_reset_on_close(descriptor, true);
  int sides = abortive ? SHUT_RD : SHUT_RDWR;
  ::shutdown(descriptor, sides);
  std::unique_lock unused(in_use_, std::defer_lock);
  for (int wake_ups = 1; !unused.try_lock(); ++wake_ups) {
    std::this_thread::sleep_for(wake_up_interval);
    if (wake_ups == reader_only_wake_ups) sides = SHUT_RDWR;
    ::shutdown(descriptor, sides);  // again: a connect that began just after the first one sleeps on
  }
  GIM_APP_LOG(info) << "BSD: close socket " << descriptor;
  ::close(descriptor);
}

bool bsd_socket::listen(int backlog) {
  return with_descriptor([&](int descriptor) { return ::listen(descriptor, backlog); }) == 0;
}

bool bsd_socket::open(int family, int type, int protocol) {
  close();
  sending_ended_ = false;
  handle_ = ::socket(family, type, protocol);
  return is_open();
}

bool bsd_socket::ioctl(int request, void* argument) {
  return with_descriptor([&](int descriptor) { return ::ioctl(descriptor, request, argument); }) != -1;
}

bool bsd_socket::setsockopt(int level, int name, const void* value, int length) {
  return with_descriptor([&](int descriptor) { return ::setsockopt(descriptor, level, name, value, length); }) == 0;
}

bool bsd_socket::local_address(socket_address& out) const {
  socklen_t length = out.sockaddr_length();
  return with_descriptor([&](int descriptor) { return ::getsockname(descriptor, out.sockaddr_ptr(), &length); }) == 0;
}

bool bsd_socket::remote_address(socket_address& out) const {
  socklen_t length = out.sockaddr_length();
  return with_descriptor([&](int descriptor) { return ::getpeername(descriptor, out.sockaddr_ptr(), &length); }) == 0;
}

bool bsd_socket::connect(const socket_address& peer) {
  const socklen_t length = peer.sockaddr_length();
  return with_descriptor([&](int descriptor) { return ::connect(descriptor, peer.const_sockaddr_ptr(), length); }) == 0;
}

int bsd_socket::send(const void* data, int size) {
  return with_descriptor([&](int descriptor) { return ::send(descriptor, data, size, MSG_NOSIGNAL); });
}

int bsd_socket::receive(void* buffer, int size) {
  return with_descriptor([&](int descriptor) {
    const ssize_t count = ::recv(descriptor, buffer, size, 0);
    if (count != 0 || !was_reset(descriptor, sending_ended_)) return count;
    errno = ECONNRESET;
    return ssize_t{-1};
  });
}

int bsd_socket::accept(socket_address& peer) {
  socklen_t length = peer.sockaddr_length();
  return with_descriptor([&](int descriptor) { return ::accept(descriptor, peer.sockaddr_ptr(), &length); });
}

bool bsd_socket::bind(const socket_address& local) {
  const socklen_t length = local.sockaddr_length();
  return with_descriptor([&](int descriptor) { return ::bind(descriptor, local.const_sockaddr_ptr(), length); }) == 0;
}

bool bsd_socket::is_connected() const {
  return with_descriptor([](int descriptor) { return has_hung_up(descriptor); }) == 0;
}

bool bsd_socket::drain() {
  if (with_descriptor([](int descriptor) { return gim::end_sending(descriptor) ? 1 : 0; }) != 1) return false;
  sending_ended_ = true;
  const auto look = [](int descriptor) { return static_cast<int>(delivery_of_end(descriptor)); };
  int outcome = 0;
  // The pause is outside the call, so that a close need not wait for it; a close under us fails the drain.
  while ((outcome = with_descriptor(look)) == static_cast<int>(delivery::pending)) {
    std::this_thread::sleep_for(drain_check_interval);
  }
  return outcome == static_cast<int>(delivery::delivered);
}

void bsd_socket::abort_when_delivered() {
  delivery_watch watch;
  // The pause is outside the call, as in `drain`: a close that came meanwhile would otherwise have to shut the sending
  // side to wake it, and its end of stream would reach the peer ahead of the reset.
  while (with_descriptor([&](int descriptor) {
           return !has_hung_up(descriptor) && !watch.is_over(unacknowledged_bytes(descriptor));
         }) > 0) {
    std::this_thread::sleep_for(drain_check_interval);
  }
  abort();
}

}  // namespace gim
