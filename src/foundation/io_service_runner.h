#pragma once

#include <future>
#include <memory>
#include <thread>

#include "foundation/runnable.h"

namespace boost::asio {
class io_context;
}

namespace gim {

/// An event loop and the one thread that runs it. `post` is safe from any thread; the rest is the owner's to call.
///
/// The thread shares everything that it touches, so the runner may go while a handler is still busy. When both have
/// gone, whatever is still pending on the loop is discarded without being run.
class io_service_runner {
 public:
  io_service_runner();
  io_service_runner(const io_service_runner&) = delete;
  io_service_runner& operator=(const io_service_runner&) = delete;
  /// Neither stops nor joins: a thread that still runs ends when the loop has no more work.
  ~io_service_runner();

  static void destroy(io_service_runner* runner) { delete runner; }

  /// Does nothing while started. Throws when no thread can be made.
  void start();
  /// Handlers that have not run yet stay queued for the next start.
  void stop();
  /// Like `stop`, but lets the thread go when it has not ended in time.
  void stop_with_timeout(int milliseconds);
  /// Waits until another thread stops the loop. Returns at once when it is stopped already.
  void join();
  bool is_started() const { return thread_.joinable(); }

  /// Holds a reference to `task` until it has run.
  void post(runnable* task);

  /// An I/O object keeps a copy, so that it can be destroyed safely after the runner.
  std::shared_ptr<boost::asio::io_context> event_loop() const;

 private:
  struct shared_loop;
  struct shift;

  static void run(shared_loop& loop, shift& own);
  void request_stop();

  std::shared_ptr<shared_loop> loop_;
  std::shared_ptr<shift> shift_;
  std::thread thread_;
  std::shared_future<void> thread_ended_;
};

}  // namespace gim
