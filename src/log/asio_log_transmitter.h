#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "foundation/io_service_runner.h"
#include "log/log_filter.h"

namespace gim {

/// The thread hop: the links behind it run on a thread of its own, so that whoever logs never waits for a disk.
/// Lines written while it is stopped wait for the next start.
class asio_log_transmitter final : public log_filter_impl {
 public:
  asio_log_transmitter();
  ~asio_log_transmitter() override;

  void write(const char* line, int length) override;
  void set_next(log_filter* next) override;
  /// Throws when it cannot make its thread. It then delivers what was queued, and every later line, on the thread
  /// that writes it, until a start succeeds.
  bool start() override;
  /// First delivers what was written before it, for at most two seconds. When its thread is still inside a link
  /// after that, the links behind are left to that thread, which keeps them until it returns: stopping them here
  /// would wait for it.
  void stop() override;

 private:
  /// What queued lines hold instead of the transmitter, which they would keep alive through its own queue.
  struct outlet;
  struct threadless_work;

  static void transmit(outlet& to, const std::string& line);
  void deliver_queued_lines();

  std::shared_ptr<outlet> outlet_;
  io_service_runner runner_;
  std::unique_ptr<threadless_work> threadless_work_;
  std::atomic<bool> without_thread_{false};
};

}  // namespace gim
