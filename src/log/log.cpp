#include "log/log.h"

#include <atomic>

#include "foundation/library.h"
#include "log/log_service_impl.h"

gim::logger* app_logger() {
  static std::atomic<gim::logger*> app{nullptr};
  if (!app) {
    const std::lock_guard lock(gim::log_service_mutex());
    if (!app) app = gim::get_logger("app").detach();
  }
  return app;
}

namespace gim {

ref_ptr<log_service> installed_log_service() {
  return boost::dynamic_pointer_cast<log_service>(global_log_service().load());
}

ref_ptr<logger> get_logger(const char* name) {
  // The lock keeps this brief reference from prolonging the life of a service that is being replaced.
  const std::lock_guard lock(log_service_mutex());
  const auto service = installed_log_service();
  return service ? service->get_logger(name) : nullptr;
}

log_line::log_line(logger* destination, const void* source, int level) noexcept
    : logger_(destination), source_(source), level_(level) {
  try {
    // The host's locale must not put thousands separators into our numbers.
    if (logger_ && logger_->is_enabled(level)) text_.emplace().imbue(std::locale::classic());
  } catch (const std::exception&) {
    text_.reset();
  }
}

void log_line::write() noexcept {
  try {
    const std::string message = text_->str();
    logger_->write(source_, level_, message.c_str(), static_cast<int>(message.size()));
  } catch (const std::exception&) {
    // Out of memory, and nowhere to say so.
  }
  text_.reset();
}

}  // namespace gim
