/*
 * Turns messages into lines for the filter chain, and moves loggers from one service to the next.
 * A message goes from the logger through its service to the head link, all under
 * `log_service_mutex`, which is recursive because code that holds it may fetch a logger or log.
 * Look-ups read a published table without that lock. When a service is replaced or destroyed,
 * loggers still in use elsewhere are bound to the new one, or parked in `silenced_loggers` until
 * one arrives.
 */
#include "log/log_service_impl.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <limits>

#include "foundation/clock.h"
#include "foundation/text.h"
#include "log/log.h"

namespace gim {

std::recursive_mutex& log_service_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {

constexpr int silent = std::numeric_limits<int>::max();

/// Loggers whose service went while no other was installed; under `log_service_mutex`. Never destroyed, since
/// statics that running instances touch must outlive them.
std::vector<ref_ptr<logger_impl>>& silenced_loggers() {
  static auto* const silenced = new std::vector<ref_ptr<logger_impl>>;
  return *silenced;
}

}  // namespace

logger_impl::logger_impl(log_service* service, std::string name, int level)
    : service_(service), name_(std::move(name)), level_(level) {}

void logger_impl::write(const void* source, int level, const char* text, int length) {
  const std::lock_guard lock(log_service_mutex());
  // The service may have gone between the caller's level test and this lock; the message is then
  // dropped.
  if (service_) service_->write(this, source, level, text, length);
}

void logger_impl::write_text(const void* source, int level, const char* text) {
  write(source, level, text, static_cast<int>(std::strlen(text)));
}

void logger_impl::bind(log_service* service, int level) {
  service_ = service;
  set_level(service ? level : silent);
}

log_service_impl::log_service_impl() { root_ = get_logger("root"); }

log_service_impl::~log_service_impl() {
  {
    const std::lock_guard lock(log_service_mutex());
    const auto installed = installed_log_service();
    auto* const heir = dynamic_cast<log_service_impl*>(installed.get());
    for (const auto& orphan : held_loggers()) {
      if (heir && heir != this) {
        heir->adopt(orphan);
      } else {
        orphan->bind(nullptr, silent);
        silenced_loggers().push_back(orphan);
      }
    }
  }
  // Outside the lock, since a link may take seconds to stop and other threads' messages would wait
  // for it.
  stop();
}

void log_service_impl::take_over(log_service_impl* previous) {
  logger_list heirs = std::exchange(silenced_loggers(), {});
  if (previous) {
    const logger_list held = previous->held_loggers();
    heirs.insert(heirs.end(), held.begin(), held.end());
  }
  for (const auto& heir : heirs) {
    // The list itself holds one reference, so a silenced logger with a count of 1 has no other
    // holder and goes with the list.
    if (heir->ref_count() > 1) adopt(heir);
  }
}

log_service_impl::logger_list log_service_impl::held_loggers() const {
  logger_list held;
  const auto is_held = [this](const ref_ptr<logger_impl>& one) {
    // One reference is this service's own. The binding test leaves out loggers that a newer
    // service has already taken over.
    return one->is_bound_to(this) && one->ref_count() > 1;
  };
  for (const auto& [name, own] : *std::atomic_load(&loggers_)) {
    if (is_held(own)) held.push_back(own);
  }
  for (const auto& adopted : adopted_) {
    if (is_held(adopted)) held.push_back(adopted);
  }
  return held;
}

void log_service_impl::adopt(const ref_ptr<logger_impl>& heir) {
  // `get_logger` makes an entry at the default level if the name is new here. The adopted logger
  // copies that level once; a later `set_level` on either does not reach the other.
  heir->bind(this, get_logger(heir->get_name())->get_level());
  adopted_.push_back(heir);
}

bool log_service_impl::start() {
  std::exception_ptr failure;
  for (log_filter* filter = head_.get(); filter; filter = filter->get_next()) {
    try {
      filter->start();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  GIM_LOG(root_, event) << "log service started.";
  if (failure) std::rethrow_exception(failure);
  return true;
}

void log_service_impl::stop() {
  // Head first, so that a link which queues lines can deliver them while the links behind it still
  // run.
  for (log_filter* filter = head_.get(); filter; filter = filter->get_next()) filter->stop();
}

void log_service_impl::add_filter(log_filter* filter) {
  if (!filter) return;
  if (tail_) {
    tail_->set_next(filter);
  } else {
    head_ = filter;
  }
  tail_ = filter;
}

logger* log_service_impl::find_logger(const char* name) const {
  const auto table = std::atomic_load(&loggers_);
  const auto found = table->find(name);
  // The bare pointer outlives the snapshot, because each grown table copies the references of the
  // one before.
  return found == table->end() ? nullptr : found->second.get();
}

logger* log_service_impl::get_logger(const char* name) {
  if (logger* known = find_logger(name)) return known;

  const std::lock_guard lock(insertion_mutex_);
  // Another thread may have added the name while this one waited for the lock.
  if (logger* known = find_logger(name)) return known;
  const ref_ptr<logger_impl> created = new logger_impl(this, name, default_level_);
  auto grown = std::make_shared<logger_table>(*std::atomic_load(&loggers_));
  grown->emplace(name, created);
  std::atomic_store(&loggers_, std::shared_ptr<const logger_table>(std::move(grown)));
  return created.get();
}

void log_service_impl::write(logger* source_logger, const void* source, int level, const char* text, int length) {
  if (!head_) return;
  std::string line = local_time_text();
  // Level 30000, thread 412, a null source and logger "app" give "  WARN    412 0 [app] " after
  // the time. The message is appended separately, as `format_text` would cut it at 8190
  // characters.
  line += format_text(" %5s %6u %#" PRIxPTR " [", name_of_level(level), static_cast<unsigned>(gettid()),
                      reinterpret_cast<std::uintptr_t>(source));
  line.append(source_logger->get_name()).append("] ");
  if (length > 0) line.append(text, strnlen(text, length));
  head_->write(line.c_str(), static_cast<int>(line.size()));
}

}  // namespace gim
