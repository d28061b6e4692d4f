#pragma once

#include <cerrno>
#include <optional>
#include <sstream>

#include "foundation/text.h"
#include "log/log_level.h"
#include "log/log_service.h"

/// Writes one line from a member function, and formats nothing when the logger is null or the level is off:
///
///     GIM_LOG(logger_, info) << "connected " << gim::values(address, elapsed_ms);
#define GIM_LOG(logger, level) GIM_LOG_FROM(this, (logger).get(), level)

/// The same through `app_logger`, for a line that belongs to no object.
#define GIM_APP_LOG(level) GIM_LOG_FROM(nullptr, ::app_logger(), level)

#define GIM_LOG_FROM(source, logger, level)                                                                     \
  for (::gim::log_line gim_line(logger, source, ::gim::log_level::level); gim_line.is_open(); gim_line.write()) \
  gim_line.text()

/// The logger "app"; null until a log service has been installed. It is never destroyed.
gim::logger* app_logger();

namespace gim {

/// The service in `global_log_service`, or null.
ref_ptr<log_service> installed_log_service();

/// The installed service's logger of this name, or null. A class fetches its logger once, when it is built.
ref_ptr<logger> get_logger(const char* name);

/// The message that `GIM_LOG` collects. It leaves errno as it found it.
class log_line {
 public:
  log_line(logger* destination, const void* source, int level) noexcept;
  ~log_line() { errno = saved_errno_; }

  bool is_open() const { return text_.has_value(); }
  std::ostream& text() { return *text_; }
  /// Never throws: a line is not worth failing for, and destructors log too.
  void write() noexcept;

 private:
  logger* logger_;
  const void* source_;
  int level_;
  int saved_errno_ = errno;
  std::optional<std::ostringstream> text_;
};

}  // namespace gim
