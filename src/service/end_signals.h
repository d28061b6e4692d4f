#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

/// The signals that end a program as its user means it: SIGTERM from a service manager, SIGINT from Ctrl-C and SIGHUP
/// from a terminal that went away. While this lives they are blocked in every thread made after it and taken by a
/// thread of its own, so that the stop which the first one asks for runs as ordinary code on the thread that waits
/// for it, not in a signal handler. A second one ends the process at once, as if nothing had taken it: its user has
/// run out of patience with the stop. One that the process was started to ignore, as under nohup, stays ignored.
/// Only a program makes one, on its main thread before it starts any other; a library leaves its host's signals alone.
class end_signals {
 public:
  /// Throws `std::system_error` when it cannot.
  end_signals();
  end_signals(const end_signals&) = delete;
  end_signals& operator=(const end_signals&) = delete;
  /// The signals stay blocked: one that comes now is the end of a stop that has almost finished anyway.
  ~end_signals();

  /// Readable once the first signal came; then `first` tells which it was.
  int descriptor() const { return arrived_; }
  int first() const { return first_; }

 private:
  void watch();

  sigset_t signals_{};
  int taken_ = -1;
  int arrived_ = -1;
  int closing_ = -1;
  std::atomic<int> first_{0};
  std::thread watcher_;
};
