/*
 * Makes chosen system calls fail on demand: by the linker's --wrap convention, calls arrive at the
 * __wrap_ functions, which either fail with a set errno or pass on to the __real_ ones.
 */
#include "system_faults.h"

#include <sys/socket.h>

#include <cerrno>

namespace {

// Uses up one failure if there is one: with 2 remaining, two calls fail and the third goes
// through.
bool strikes(std::atomic<int>& remaining, int error) {
  if (remaining == 0) return false;
  --remaining;
  errno = error;
  return true;
}

}  // namespace

extern "C" {

decltype(accept) __real_accept;
decltype(listen) __real_listen;
decltype(sendmsg) __real_sendmsg;
decltype(sendto) __real_sendto;

int __wrap_accept(int handle, sockaddr* peer, socklen_t* length) {
  return strikes(system_faults::accepts_without_descriptors, EMFILE) ? -1 : __real_accept(handle, peer, length);
}

int __wrap_listen(int handle, int backlog) {
  return strikes(system_faults::listens_on_a_taken_port, EADDRINUSE) ? -1 : __real_listen(handle, backlog);
}

ssize_t __wrap_sendmsg(int handle, const msghdr* message, int flags) {
  return strikes(system_faults::sends_into_a_full_buffer, EAGAIN) ? -1 : __real_sendmsg(handle, message, flags);
}

ssize_t __wrap_sendto(int handle, const void* data, size_t size, int flags, const sockaddr* to, socklen_t length) {
  // Shares its counter with sendmsg, so one number covers both ways of sending.
  if (strikes(system_faults::sends_into_a_full_buffer, EAGAIN)) return -1;
  return __real_sendto(handle, data, size, flags, to, length);
}
}
