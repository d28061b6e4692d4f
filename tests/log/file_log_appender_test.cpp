#include "log/file_log_appender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "support/files.h"
#include "support/recording_filter.h"
#include "support/wait.h"

namespace gim {
namespace {

using folder = std::map<std::string, std::string>;

class log_file : public testing::Test {
 protected:
  bool start(const std::map<std::string, std::string>& properties) {
    appender->set_property("dir", dir.path().c_str());
    appender->set_property("name", "relay");
    for (const auto& [key, value] : properties) appender->set_property(key.c_str(), value.c_str());
    return appender->start();
  }

  void write(const std::string& line) { appender->write(line.c_str(), static_cast<int>(line.size())); }

  void write_after(int milliseconds, const std::string& line) {
    now_ms += milliseconds;
    write(line);
  }

  folder files_after_stop() {
    appender->stop();
    folder files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file())
        files[entry.path().lexically_relative(dir.path())] = support::read_file(entry.path());
    }
    return files;
  }

  support::temp_directory dir;
  std::atomic<std::int64_t> now_ms{1'000'000};
  ref_ptr<log_filter> appender = new file_log_appender([this] { return now_ms.load(); });
};

TEST_F(log_file, holds_a_line_within_seconds_when_no_line_follows) {
  ASSERT_TRUE(start({}));
  write("the last line");
  EXPECT_TRUE(support::eventually([&] { return support::read_file(dir / "relay.log") == "the last line\n"; },
                                  std::chrono::seconds(5)));
}

TEST_F(log_file, rolls_on_the_first_write_after_five_seconds_once_it_is_too_large) {
  ASSERT_TRUE(start({{"roll_size", "4"}, {"roll_count", "2"}}));
  write_after(5001, "the oldest, which drops out");
  write_after(5000, "too large, but too early");
  write_after(1, "due");
  write_after(5001, "fit");
  write_after(5001, "over");
  write("fresh");
  EXPECT_EQ(files_after_stop(), (folder{{"relay.1.log", "too large, but too early\ndue\n"},
                                        {"relay.0.log", "fit\nover\n"},
                                        {"relay.log", "fresh\n"}}));
}

TEST_F(log_file, is_cut_back_when_no_rolled_files_are_kept) {
  ASSERT_TRUE(start({{" roll_size\t", " 1K "}, {"append", "yes"}}));
  write_after(5001, "small");
  EXPECT_EQ(support::read_file(dir / "relay.log"), "\n\nsmall\n");
  write_after(5001, std::string(1024, 'x'));
  write("fresh");
  EXPECT_EQ(files_after_stop(), (folder{{"relay.log", "fresh\n"}}));
}

TEST_F(log_file, never_rolls_without_a_roll_size) {
  ASSERT_TRUE(start({{"roll_count", "2"}, {"roll_size", "large"}, {"colour", "red"}}));
  write_after(5001, "one");
  write_after(5001, "two");
  EXPECT_EQ(files_after_stop(), (folder{{"relay.log", "one\ntwo\n"}}));
}

TEST_F(log_file, keeps_its_lines_when_it_cannot_be_renamed) {
  std::filesystem::create_directories(dir / "relay.0.log/in the way");
  ASSERT_TRUE(start({{"roll_size", "1"}, {"roll_count", "1"}}));
  write_after(5001, "one");
  write("two");
  EXPECT_EQ(files_after_stop(), (folder{{"relay.log", "one\ntwo\n"}}));
}

TEST_F(log_file, makes_its_directory_and_truncates_unless_told_to_append) {
  for (const auto& [append, line] : {std::pair{"no", "one"}, {"no", "two"}, {"yes", "three"}}) {
    ASSERT_TRUE(start({{"dir", dir / "a/b/"}, {"append", append}}));
    write(line);
    appender->stop();
  }
  EXPECT_EQ(files_after_stop(), (folder{{"a/b/relay.log", "two\n\n\nthree\n"}}));
}

TEST_F(log_file, passes_lines_on_when_it_cannot_be_opened) {
  const ref_ptr<support::recording_filter> next = new support::recording_filter;
  appender->set_next(next.get());
  support::write_file(dir / "plain", "");
  std::filesystem::create_directory(dir / "relay.log");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(start({{"name", ""}}));
  EXPECT_FALSE(start({{"dir", dir / "plain/below"}}));
  EXPECT_FALSE(start({{"dir", dir / ""}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to open log file " + dir / "relay.log\n");
  write("line");
  EXPECT_EQ(next->lines.pop(), "line");
}

TEST_F(log_file, loses_and_tears_no_line_when_threads_write_across_rolls) {
  ASSERT_TRUE(start({{"roll_size", "100"}, {"roll_count", "50"}}));
  std::vector<std::thread> threads(4);
  for (auto& thread : threads) {
    thread = std::thread([this] {
      for (int i = 0; i < 1000; ++i) write_after(25, "<whole>");
    });
  }
  for (auto& thread : threads) thread.join();

  const folder files = files_after_stop();
  int lines = 0;
  for (const auto& [name, text] : files) lines += support::count_of(text, "<whole>\n");
  EXPECT_EQ(lines, 4000);
  EXPECT_GT(files.size(), 10U);
}

}  // namespace
}  // namespace gim
