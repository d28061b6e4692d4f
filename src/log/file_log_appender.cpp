/*
 * Appends each line to the log file under `mutex_`, then hands it to the next link with that lock
 * released. The first line after a flush sets a due time and wakes the flusher thread, which
 * shares the mutex; size checks and rolling happen inside a write instead. Start and stop take
 * `flusher_mutex_` before `mutex_`, while the flusher takes `mutex_` alone, so it can finish while
 * a stop waits to join it.
 */
#include "log/file_log_appender.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "foundation/path.h"
#include "foundation/text.h"

namespace gim {
namespace {

constexpr std::int64_t check_interval_ms = 5000;

bool ensure_directory(const std::string& dir) {
  std::error_code error;
  if (!is_directory(dir.c_str())) std::filesystem::create_directories(dir, error);
  return !error;
}

}  // namespace

// The first look is timed through the member, since the parameter has been moved from by then.
// That relies on `now_ms_` being declared ahead of `last_check_ms_`.
file_log_appender::file_log_appender(std::function<std::int64_t()> now_ms)
    : now_ms_(std::move(now_ms)), last_check_ms_(now_ms_()) {
  properties_.add_item("dir", new data_parser::string_item_parser(&dir_));
  properties_.add_item("name", new data_parser::string_item_parser(&name_));
  properties_.add_item("roll_size", new data_parser::numeric_units_item_parser<unsigned long>(&roll_size_));
  properties_.add_item("roll_count", new data_parser::lexical_item_parser<int>(&roll_count_));
  properties_.add_item("append", new data_parser::bool_parser(&append_));
}

file_log_appender::~file_log_appender() { stop(); }

void file_log_appender::set_property(const char* key, const char* value) {
  const std::lock_guard lock(mutex_);
  if (key && value) properties_.parse_item(key, value);
}

bool file_log_appender::start() {
  const std::lock_guard lifecycle(flusher_mutex_);
  bool opened = false;
  {
    const std::lock_guard lock(mutex_);
    if (dir_.empty()) dir_ = current_directory();
    opened = !name_.empty() && open_file(/*initial=*/true);
  }
  if (opened) start_flusher();
  return opened;
}

void file_log_appender::stop() {
  const std::lock_guard lifecycle(flusher_mutex_);
  stop_flusher();
  const std::lock_guard lock(mutex_);
  file_.close();
}

void file_log_appender::start_flusher() {
  if (flusher_.joinable()) return;
  try {
    flusher_ = std::thread([this] { flush_in_time(); });
  } catch (const std::system_error&) {
    // Without the thread the file is still flushed by the first line after five seconds, and at the stop.
  }
}

void file_log_appender::stop_flusher() {
  if (!flusher_.joinable()) return;
  {
    // Set under the mutex, or the flusher could test the flag, miss the notification and wait for
    // good. The lock must be gone again before the join, because the flusher needs it to wake up.
    const std::lock_guard lock(mutex_);
    flusher_stopping_ = true;
  }
  unflushed_written_.notify_all();
  flusher_.join();
  const std::lock_guard lock(mutex_);
  flusher_stopping_ = false;
}

void file_log_appender::flush_in_time() {
  std::unique_lock lock(mutex_);
  while (!flusher_stopping_) {
    if (!unflushed_) {
      unflushed_written_.wait(lock);
    } else if (std::chrono::steady_clock::now() >= flush_due_) {
      if (file_.is_open()) file_.flush();
      unflushed_ = false;
    } else {
      unflushed_written_.wait_until(lock, flush_due_);
    }
  }
}

void file_log_appender::write(const char* line, int length) {
  if (const std::lock_guard lock(mutex_); file_.is_open()) {
    file_.write(line, length);
    file_.write("\n", 1);
    if (!unflushed_) {
      // Only the first line after a flush wakes the flusher: those that follow go with it.
      unflushed_ = true;
      // Later lines leave the due time alone: with lines at 0 ms and 600 ms, both are flushed at
      // 1000 ms.
      flush_due_ = std::chrono::steady_clock::now() + flush_delay;
      unflushed_written_.notify_one();
    }
    if (now_ms_() - last_check_ms_ > check_interval_ms) check_file();
  }
  pass_on(line, length);
}

void file_log_appender::check_file() {
  file_.flush();
  last_check_ms_ = now_ms_();
  // A `roll_size_` of 0 means no limit, and a file of exactly the limit stays. With a
  // `roll_count_` of 0, a file beyond it is emptied in place by the "wb" below.
  if (roll_size_ == 0 || file_.size() <= roll_size_) return;
  if (roll_count_ > 0 && !roll_log_files()) {
    open_path("ab");  // these lines are kept nowhere else, so they must not be cut
  } else {
    open_file(/*initial=*/false);
  }
}

bool file_log_appender::open_file(bool initial) {
  const bool appending = initial && append_;
  if (!ensure_directory(dir_) || !open_path(appending ? "ab" : "wb")) return false;
  // Sets the lines of this start apart from those already in the file.
  if (appending) file_.write("\n\n", 2);
  return true;
}

bool file_log_appender::open_path(const char* mode) {
  const std::string path = current_path();
  if (!file_.open(path.c_str(), mode)) std::printf("failed to open log file %s\n", path.c_str());
  return file_.is_open();
}

bool file_log_appender::roll_log_files() {
  file_.close();
  unlink(rolled_path(roll_count_ - 1).c_str());
  // From the highest index down, so that no rename overwrites a file still to be moved. With a
  // `roll_count_` of 3, 2 is deleted, 1 becomes 2, 0 becomes 1, and then the current file becomes
  // 0. Failures here are ignored; the last rename decides the result.
  for (int index = roll_count_ - 2; index >= 0; --index) {
    std::rename(rolled_path(index).c_str(), rolled_path(index + 1).c_str());
  }
  // A file that somebody deleted is out of the way too.
  return std::rename(current_path().c_str(), rolled_path(0).c_str()) == 0 || errno == ENOENT;
}

std::string file_log_appender::current_path() const { return join_path(dir_, name_ + ".log"); }

std::string file_log_appender::rolled_path(int index) const {
  return join_path(dir_, name_ + format_text(".%d.log", index));
}

}  // namespace gim
