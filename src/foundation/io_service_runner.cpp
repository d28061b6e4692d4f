#include "foundation/io_service_runner.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <mutex>

namespace gim {

struct io_service_runner::shared_loop {
  struct context_type : boost::asio::io_context {
    context_type() : io_context(/*concurrency_hint=*/1) {}
    using io_context::shutdown;
  };

  // Pending handlers hold their I/O objects and those hold the context; discarding the handlers breaks the cycle.
  ~shared_loop() { context->shutdown(); }

  std::shared_ptr<context_type> context = std::make_shared<context_type>();
  /// Held by the thread that runs the loop: its successor waits here when a timed stop left it busy.
  std::mutex turn;
};

/// The time from one start to its stop. Each has its own flag, so that a new start cannot revive an old thread.
struct io_service_runner::shift {
  explicit shift(boost::asio::io_context& context) : work(context.get_executor()) {}

  void end() {
    running = false;
    work.reset();
  }

  std::atomic<bool> running{true};
  /// A timed stop has given up on the thread, so nobody waits for it any more.
  std::atomic<bool> let_go{false};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  std::promise<void> ended;
};

io_service_runner::io_service_runner() : loop_(std::make_shared<shared_loop>()) {}

io_service_runner::~io_service_runner() {
  if (!is_started()) return;
  shift_->end();
  thread_.detach();
}

void io_service_runner::start() {
  if (is_started()) return;
  const auto own = std::make_shared<shift>(*loop_->context);
  thread_ended_ = own->ended.get_future();
  thread_ = std::thread([loop = loop_, own] { run(*loop, *own); });
  shift_ = own;
}

void io_service_runner::run(shared_loop& loop, shift& own) {
  const std::lock_guard turn(loop.turn);
  // The flag is read after the restart: the other way round, a stop that came in between would be wiped out.
  for (loop.context->restart(); own.running; loop.context->restart()) {
    try {
      loop.context->run();
    } catch (const std::exception&) {
      // A handler that throws has lost its own work; that must cost neither the other handlers nor the host.
    }
  }
  own.ended.set_value();
}

void io_service_runner::request_stop() {
  shift_->end();
  loop_->context->stop();
}

void io_service_runner::stop() {
  if (!is_started()) return;
  request_stop();
  thread_.join();
}

void io_service_runner::stop_with_timeout(int milliseconds) {
  if (!is_started()) return;
  request_stop();
  const bool own_thread = thread_.get_id() == std::this_thread::get_id();
  if (!own_thread && thread_ended_.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready) {
    thread_.join();
  } else {
    shift_->let_go = true;
    thread_.detach();
  }
}

void io_service_runner::join() {
  if (shift_ && !shift_->let_go) thread_ended_.wait();
}

void io_service_runner::post(runnable* task) {
  boost::asio::post(*loop_->context, [held = ref_ptr<runnable>(task)] { held->run(); });
}

std::shared_ptr<boost::asio::io_context> io_service_runner::event_loop() const { return loop_->context; }

}  // namespace gim
