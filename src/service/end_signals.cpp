#include "service/end_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

int checked(int result, const char* what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
  return result;
}

/// As nohup leaves SIGHUP, and a shell SIGINT for a job in the background: whoever started us meant it to pass us by,
/// and taking it from a signalfd would not, since a blocked signal is kept even when it is ignored.
bool was_left_ignored(int signal) {
  struct sigaction action {};
  return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

void raise_event(int event) {
  const std::uint64_t one = 1;
  while (write(event, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

end_signals::end_signals() {
  sigemptyset(&signals_);
  for (const int signal : ending_signals) {
    if (!was_left_ignored(signal)) sigaddset(&signals_, signal);
  }
  checked(-pthread_sigmask(SIG_BLOCK, &signals_, nullptr), "pthread_sigmask");
  taken_ = checked(signalfd(-1, &signals_, SFD_CLOEXEC), "signalfd");
  arrived_ = checked(eventfd(0, EFD_CLOEXEC), "eventfd");
  closing_ = checked(eventfd(0, EFD_CLOEXEC), "eventfd");
  watcher_ = std::thread([this] { watch(); });
}

end_signals::~end_signals() {
  raise_event(closing_);
  watcher_.join();
  for (const int descriptor : {taken_, arrived_, closing_}) close(descriptor);
}

void end_signals::watch() {
  for (int count = 0;;) {
    pollfd waits[] = {{taken_, POLLIN, 0}, {closing_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;  // EINTR; nothing else can go wrong with these
    if (waits[1].revents != 0) return;
    signalfd_siginfo taken{};
    if (read(taken_, &taken, sizeof taken) != sizeof taken) continue;
    const int signal = static_cast<int>(taken.ssi_signo);
    if (++count == 1) {
      first_ = signal;
      raise_event(arrived_);
      continue;
    }
    // Its default action ends the process; it is blocked everywhere else, so it comes to this thread.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal);
  }
}
