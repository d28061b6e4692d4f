#pragma once

#include <future>

#include "asio/asio_service.h"

namespace support {

/// An event loop that runs for as long as this object lives. Declare it after the listeners that it calls, so that it
/// stops before they go.
class running_loop {
 public:
  running_loop() { service_->start(); }
  running_loop(const running_loop&) = delete;
  running_loop& operator=(const running_loop&) = delete;
  ~running_loop() {
    settle();
    service_->stop();
  }

  gim::io_service* get() const { return service_.get(); }
  gim::io_service* operator->() const { return get(); }

  /// Runs `call` on the loop's thread and returns its result.
  template <class Call>
  auto run(Call call) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    service_->post(gim::make_runnable(std::move(task)));
    return result.get();
  }

  /// Returns when the completions that were queued before the call, and those that they queued, have run.
  void settle() {
    run([] {});
    run([] {});
  }

 private:
  gim::ref_ptr<gim::io_service> service_ = new gim::asio_service;
};

}  // namespace support
