#include "proxy/ravolink.h"

#include <cerrno>
#include <future>
#include <stdexcept>

#include "foundation/library_repository.h"

namespace {

constexpr int tick_interval_ms = 1000;
constexpr int loop_stop_limit_ms = 1000;

}  // namespace

ravolink::ravolink() {
  GIM_LOG(logger_, info) << "new";
  io_service_ = gim::create_by_name<gim::io_service>("gim.asio.asio_service");
  if (!io_service_) throw std::logic_error("the class registry has no event loop");
  udp_socket_ = io_service_->create_udp_socket();
  udp_socket_->set_listener(this);
  timer_holder_.attach(io_service_->create_periodic_timer(), [this] { on_timer(); });
}

ravolink::~ravolink() {
  GIM_LOG(logger_, info) << "delete";
  stop_loop();
  ravolink::stop();
}

bool ravolink::start(std::shared_ptr<const ravolink_config> config) {
  GIM_LOG(logger_, event) << "start " << gim::values(config->tcp_port, config->udt_port);
  if (!gim::is_port_number(config->tcp_port)) failure_ = endpoint_failure{"TCP", config->tcp_port, EINVAL};
  if (!gim::is_port_number(config->udt_port)) failure_ = endpoint_failure{"UDT", config->udt_port, EINVAL};
  if (failure_) return false;
  config_ = std::move(config);
  timer_holder_->start(tick_interval_ms);
  udp_socket_->open(0);
  io_service_->start();
  loop_running_ = true;
  return open_servers();
}

void ravolink::init_session(ravolink_session* session, const gim::inet_socket_address& peer, bool want_udt,
                            bool client_came_by_udt) {
  session->set_listener(this);
  session->init(io_service_.get(), peer, config_, &target_blacklist_, want_udt, client_came_by_udt);
}

void ravolink::start_session(const std::shared_ptr<ravolink_session>& session) {
  if (stopped_) return session->close();  // accepted while the stop was under way
  sessions_[session.get()] = session;
  session->start();
}

void ravolink::on_timer() {
  const auto tick = static_cast<int>(timer_holder_->get_times());
  for (const auto& [address, session] : sessions_) session->on_timer(tick);
}

void ravolink::on_session_finished(ravolink_session* session, int code) {
  auto self = weak_from_this().lock();
  if (!self) return;  // the destructor is ending every session anyway
  io_service_->post(gim::make_runnable([self = std::move(self), finished = session->shared_from_this(), code] {
    self->handle_session_finished(finished, code);
  }));
}

void ravolink::handle_session_finished(const std::shared_ptr<ravolink_session>& session, int code) {
  GIM_LOG(logger_, event) << "handle_session_finished " << gim::values(session.get(), code);
  sessions_.erase(session.get());
  session->cleanup();
}

void ravolink::stop() {
  run_on_loop([this] {
    stopped_ = true;
    timer_holder_->stop();
    udp_socket_->close();
    // All are closed before any is waited for, so that they wind down side by side.
    for (const auto& [address, session] : sessions_) session->close();
    for (const auto& [address, session] : sessions_) session->cleanup();
    sessions_.clear();
  });
}

void ravolink::shutdown() {
  stop();
  // Tasks that the stop left in the queue hold this instance, and through it their own loop: they have to run.
  run_on_loop([] {});
  stop_loop();
}

void ravolink::stop_loop() {
  io_service_->stop_with_timeout(loop_stop_limit_ms);
  loop_running_ = false;
}

void ravolink::run_on_loop(std::function<void()> call) {
  if (!loop_running_) return call();
  std::packaged_task<void()> task(std::move(call));
  auto done = task.get_future();
  io_service_->post(gim::make_runnable(std::move(task)));
  done.get();
}
