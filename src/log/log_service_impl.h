#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "log/log_service.h"

namespace gim {

/// Held while a logger goes through a service, and while a service is replaced or destroyed. So a line never meets a
/// service that is half built or half gone: it waits and goes through the new one.
std::recursive_mutex& log_service_mutex();

/// A logger of the service that made it or, once that is gone, of the service that took it over. Its level test
/// reads its own level alone, so that it costs the same however often the service has been replaced.
class logger_impl final : public object_impl<logger> {
 public:
  logger_impl(log_service* service, std::string name, int level);

  const char* get_name() const override { return name_.c_str(); }
  bool is_enabled(int level) const override { return get_level() <= level; }
  void write(const void* source, int level, const char* text, int length) override;
  void write_text(const void* source, int level, const char* text) override;
  int get_level() const override { return level_.load(std::memory_order_relaxed); }
  void set_level(int level) override { level_.store(level, std::memory_order_relaxed); }

  /// Under `log_service_mutex`. Null, with no level let through, silences it.
  void bind(log_service* service, int level);
  bool is_bound_to(const log_service* service) const { return service_ == service; }

 private:
  log_service* service_;  // written and used under `log_service_mutex`
  const std::string name_;
  std::atomic<int> level_;
};

class log_service_impl final : public object_impl<log_service> {
 public:
  log_service_impl();
  ~log_service_impl() override;

  bool start() override;
  void stop() override;
  void add_filter(log_filter* filter) override;
  void set_level(int level) override { default_level_ = level; }
  logger* get_logger(const char* name) override;
  bool is_enabled(logger* source_logger, int level) override { return source_logger->get_level() <= level; }
  void write(logger* source_logger, const void* source, int level, const char* text, int length) override;

  /// Under `log_service_mutex`, once this service is installed and set up. The loggers that `previous` made or took
  /// over, and those silenced while no service was installed, go on through this one, each at the level that this
  /// service gives its name. Loggers that nobody holds any more are left behind.
  void take_over(log_service_impl* previous);

 private:
  using logger_table = std::unordered_map<std::string, ref_ptr<logger_impl>>;
  using logger_list = std::vector<ref_ptr<logger_impl>>;

  logger* find_logger(const char* name) const;
  /// The loggers bound to this service that somebody else holds too.
  logger_list held_loggers() const;
  void adopt(const ref_ptr<logger_impl>& heir);

  /// A snapshot that is never changed once published, so that look-ups need not wait for an insertion.
  std::shared_ptr<const logger_table> loggers_ = std::make_shared<logger_table>();
  ref_ptr<log_filter> head_;
  ref_ptr<log_filter> tail_;
  std::atomic<int> default_level_{0};
  ref_ptr<logger> root_;
  std::mutex insertion_mutex_;
  /// Loggers of earlier services that this one took over; under `log_service_mutex`.
  logger_list adopted_;
};

}  // namespace gim
