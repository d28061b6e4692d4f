#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/clock.h"
#include "foundation/data_parser.h"
#include "foundation/stdfile.h"
#include "log/log_filter.h"

namespace gim {

/// Writes lines to DIR/NAME.log. Its size is looked at by the first write that comes more than five seconds after the
/// last look; beyond `roll_size` it moves to NAME.0.log, that to NAME.1.log, and so on.
/// A thread of its own, from start to stop, flushes each line within `flush_delay` of its writing, also when no line
/// follows: the log is often all that a daemon says, and its reader should not wait for the next line to see the
/// last one. Flushing once for all the lines of that time costs a busy log next to nothing, and an idle one nothing.
/// Properties: "dir", "name", "roll_size", "roll_count", "append". Safe from any thread.
class file_log_appender final : public log_filter_impl {
 public:
  static constexpr std::chrono::milliseconds flush_delay{1000};

  /// `now_ms` times the looks at the file.
  explicit file_log_appender(std::function<std::int64_t()> now_ms = monotonic_now_ms);
  ~file_log_appender() override;

  void write(const char* line, int length) override;
  void set_property(const char* key, const char* value) override;
  bool start() override;
  void stop() override;

 private:
  void check_file();
  void flush_in_time();
  void start_flusher();
  void stop_flusher();
  bool open_file(bool initial);
  /// False when NAME.log could not be moved away.
  bool roll_log_files();
  bool open_path(const char* mode);
  std::string current_path() const;
  std::string rolled_path(int index) const;

  std::function<std::int64_t()> now_ms_;
  std::mutex mutex_;
  stdfile_writer file_;
  std::string dir_;
  std::string name_;
  std::int64_t last_check_ms_;
  bool append_ = false;
  unsigned long roll_size_ = 0;
  int roll_count_ = 0;
  data_parser properties_;

  /// Held by start and stop around the flusher, which must not be started or joined twice at once.
  std::mutex flusher_mutex_;
  std::thread flusher_;
  /// The rest is guarded by `mutex_`.
  std::condition_variable unflushed_written_;
  bool unflushed_ = false;
  std::chrono::steady_clock::time_point flush_due_;
  bool flusher_stopping_ = false;
};

}  // namespace gim
