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

void shut_down(int descriptor) { ::shutdown(descriptor, SHUT_RDWR); }

void reset_connection(int descriptor) {
  abort_on_close(descriptor);
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(descriptor, &unspecified, sizeof unspecified);
}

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

void bsd_socket::end(bool abortive) {
  const int descriptor = handle_.exchange(no_handle);
  if (descriptor < 0) return;

  // Both wake every thread that is inside a call on the descriptor. A shutdown sends the orderly end; a disconnect
  // sends a reset straight away, where a shutdown would have put an end of stream before it.
  const auto wake_users = abortive ? reset_connection : shut_down;
  GIM_APP_LOG(info) << (abortive ? "BSD: reset socket " : "BSD: shutdown socket ") << descriptor;
  wake_users(descriptor);
  std::unique_lock unused(in_use_, std::defer_lock);
  while (!unused.try_lock()) {
    std::this_thread::sleep_for(wake_up_interval);
    wake_users(descriptor);  // again: a connect that began just after the first one sleeps on
  }
  GIM_APP_LOG(info) << "BSD: close socket " << descriptor;
  ::close(descriptor);
}

bool bsd_socket::listen(int backlog) {
  return with_descriptor([&](int descriptor) { return ::listen(descriptor, backlog); }) == 0;
}

bool bsd_socket::open(int family, int type, int protocol) {
  close();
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
  return with_descriptor([&](int descriptor) { return ::recv(descriptor, buffer, size, 0); });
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

bool bsd_socket::was_reset() const {
  return with_descriptor([](int descriptor) { return ::was_reset(descriptor) ? 0 : -1; }) == 0;
}

void bsd_socket::drain() {
  while (with_descriptor([](int descriptor) { return finish_sending(descriptor, drain_check_interval); }) == 0) {
  }
}

}  // namespace gim
