#include "service/service_registry.h"

#include <cstdint>

#include "foundation/exit_action.h"
#include "proxy/libudt.h"
#include "service/start_up.h"

namespace {

constexpr int max_id_draws = 100;

}  // namespace

service_registry& service_registry::instance() {
  static service_registry& registry = *new service_registry;
  return registry;
}

int service_registry::start_service(const std::shared_ptr<const ravolink_config>& config) {
  // Made after logging was set up, so it runs while there still is a log.
  static const gim::exit_action at_exit([this] { stop_everything(); });

  const int id = draw_id();
  if (id == no_id) {
    GIM_APP_LOG(error) << failed_start_text(*config);
    return no_id;
  }
  // The entry comes first: once the engine runs, nothing may fail and leave it without an id.
  auto& engine = services_[id].engine;
  engine = start_engine(config);
  if (!engine) {
    services_.erase(id);
    return no_id;
  }
  GIM_APP_LOG(event) << "succeeded to start service " << gim::values(config->tcp_port, config->udt_port, id);
  return id;
}

int service_registry::draw_id() {
  for (int draw = 0; draw < max_id_draws; ++draw) {
    const int id = static_cast<int>(random_() & UINT16_MAX);
    if (services_.count(id) == 0) return id;
  }
  return no_id;
}

void service_registry::stop_service(int id) {
  const auto entry = services_.find(id);
  if (entry == services_.end()) {
    GIM_APP_LOG(error) << "stop_service no service is found " << id;
    return;
  }
  if (entry->second.process != getpid()) return;
  if (const auto engine = services_.extract(entry).mapped().engine) engine->shutdown();
  GIM_APP_LOG(event) << "stop_service ok " << id;
}

void service_registry::stop_everything() noexcept try {
  while (!services_.empty()) stop_service(services_.begin()->first);
  libudt::cleanup();
} catch (const std::exception& failure) {
  GIM_APP_LOG(error) << "stop at exit failed: " << failure.what();
}
