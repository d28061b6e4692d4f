#include "support/held_listens.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <iterator>
#include <system_error>

namespace support {
namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

std::uint16_t local_port(int handle) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (syscall(SYS_getsockname, handle, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace

bool held_listens::are_possible() {
  std::uint32_t action = SECCOMP_RET_USER_NOTIF;
  return syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

held_listens::held_listens(std::function<int()> call) {
  call_ = std::async(std::launch::async, [this, call = std::move(call)] {
    hold_this_thread();
    return call();
  });
}

held_listens::~held_listens() {
  // The thread holds itself first of all, so this wait is short. Without a supervisor a held call fails with ENOSYS.
  try {
    close(notices_.get());
  } catch (const std::system_error&) {
    // The thread could not be held, and so nothing of it waits.
  }
  if (call_.valid()) call_.wait();
}

bool held_listens::has_returned() const {
  return !call_.valid() || call_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

int held_listens::result() { return call_.get(); }

void held_listens::hold_this_thread() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_listen, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  try {
    // Both are this thread's alone, and its children's.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("no new privileges");
    const auto notices =
        static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
    if (notices < 0) fail("seccomp");
    notices_promised_.set_value(notices);
  } catch (const std::system_error&) {
    notices_promised_.set_exception(std::current_exception());  // so that the destructor does not wait for it
    throw;
  }
}

bool held_listens::serve_one(const std::function<void(std::uint16_t port)>& meanwhile,
                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (notices_.wait_until(deadline) != std::future_status::ready) return false;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd waiting{notices_.get(), POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1) return false;

  seccomp_notif notice{};
  if (ioctl(notices_.get(), SECCOMP_IOCTL_NOTIF_RECV, &notice) != 0) fail("receiving a held call");
  // The descriptor is the caller's, and so ours too: the threads of a process share them. The calls on it are the
  // system's own, unseen by ThreadSanitizer, which cannot know that the caller waits meanwhile.
  const int handle = static_cast<int>(notice.data.args[0]);
  const auto result = static_cast<int>(syscall(SYS_listen, handle, notice.data.args[1]));
  seccomp_notif_resp answer{};
  answer.id = notice.id;
  answer.val = result;
  answer.error = result == 0 ? 0 : -errno;
  std::exception_ptr failure;
  try {
    if (result == 0) meanwhile(local_port(handle));
  } catch (...) {
    failure = std::current_exception();  // the caller goes on all the same, or whoever waits for it would hang
  }
  // It fails only when the caller was interrupted meanwhile, and then it calls again.
  ioctl(notices_.get(), SECCOMP_IOCTL_NOTIF_SEND, &answer);
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace support
