#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "log/log_service.h"

namespace gim {

/// Held while a logger goes through a service, and while a service is replaced or destroyed. So a line never meets a
/// service that is half built or half gone: it waits and goes through the new one.
std::recursive_mutex& log_service_mutex();

class logger_impl final : public object_impl<logger> {
 public:
  logger_impl(log_service* service, std::string name, int level);

  const char* get_name() const override { return name_.c_str(); }
  bool is_enabled(int level) const override { return get_level() <= level; }
  void write(const void* source, int level, const char* text, int length) override;
  void write_text(const void* source, int level, const char* text) override;
  int get_level() const override;
  void set_level(int level) override;

  /// Called, under `log_service_mutex`, by the service as it goes.
  void forget_service() { service_ = nullptr; }

 private:
  std::atomic<log_service*> service_;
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

 private:
  using logger_table = std::unordered_map<std::string, ref_ptr<logger_impl>>;

  logger* find_logger(const char* name) const;

  /// A snapshot that is never changed once published, so that look-ups need not wait for an insertion.
  std::shared_ptr<const logger_table> loggers_ = std::make_shared<logger_table>();
  ref_ptr<log_filter> head_;
  ref_ptr<log_filter> tail_;
  std::atomic<int> default_level_{0};
  ref_ptr<logger> root_;
  std::mutex insertion_mutex_;
};

}  // namespace gim
