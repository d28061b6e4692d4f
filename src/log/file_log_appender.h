#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/clock.h"
#include "foundation/data_parser.h"
#include "foundation/stdfile.h"
#include "log/log_filter.h"

namespace gim {

/// Writes lines to DIR/NAME.log. The file is flushed, and its size looked at, by the first write that comes more than
/// five seconds after the last look; beyond `roll_size` it moves to NAME.0.log, that to NAME.1.log, and so on.
/// Properties: "dir", "name", "roll_size", "roll_count", "append". Safe from any thread.
class file_log_appender final : public log_filter_impl {
 public:
  /// `now_ms` times the looks at the file.
  explicit file_log_appender(std::function<std::int64_t()> now_ms = monotonic_now_ms);

  void write(const char* line, int length) override;
  void set_property(const char* key, const char* value) override;
  bool start() override;
  void stop() override;

 private:
  void check_file();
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
};

}  // namespace gim
