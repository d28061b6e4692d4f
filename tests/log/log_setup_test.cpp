#include "log/log_setup.h"

#include <gmock/gmock.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>

#include "foundation/library_repository.h"
#include "log/asio_log_transmitter.h"
#include "log/log.h"
#include "log/log_library.h"
#include "log/log_service_impl.h"
#include "support/files.h"
#include "support/recording_filter.h"
#include "support/wait.h"

namespace gim {
namespace {

using testing::ElementsAre;

constexpr char started[] = "log service started.";

/// Whether this kernel lets a process filter its own system calls, as `forbid_new_threads` does.
bool can_filter_system_calls() {
  std::uint32_t action = SECCOMP_RET_ERRNO;
  return syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

/// From now on this process makes no more threads, as if it had reached its limit. Its C library is told that clone3
/// does not exist, and then finds no resources for a clone that makes a thread. The test makes only native calls.
void forbid_new_threads() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the flags' lower half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    std::abort();
  }
}

/// Like the file appender: its writes and its stop take one lock. Its first write does not return until let go.
struct stuck_disk : log_filter_impl {
  void write(const char* /*line*/, int /*length*/) override {
    const std::lock_guard lock(mutex);
    reached.push(true);
    let_go.pop();
  }
  void stop() override { const std::lock_guard lock(mutex); }

  std::mutex mutex;
  support::event_queue<bool> reached;
  support::event_queue<bool> let_go;
};

/// Says when the service that it belongs to begins to stop.
struct stop_signal : log_filter_impl {
  void write(const char* line, int length) override { pass_on(line, length); }
  void stop() override { stopping.push(true); }

  support::event_queue<bool> stopping;
};

class log_setup : public testing::Test {
 protected:
  log_setup() {
    const ref_ptr<library_repository> repository = new library_repository_impl;
    repository->register_library(new log_library_info);
    current_library_repository().store(repository);
    options.dir = dir.path();
    options.config_file = dir / "log.conf";
    options.file = true;
  }

  ~log_setup() override { end_logging(); }

  static void end_logging() { global_log_service().store(nullptr); }

  /// The texts of a log file's lines, without the columns in front of them.
  std::vector<std::string> messages(const std::string& file = "log.log") const {
    std::vector<std::string> texts;
    std::istringstream lines(support::read_file(dir / file));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) texts.push_back(line.substr(line.find("] ") + 2));
    }
    return texts;
  }

  support::temp_directory dir;
  log_setup_options options;
};

TEST_F(log_setup, writes_to_the_console_and_the_file_as_asked) {
  for (const auto& [console, file] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    options.console = console;
    options.file = file;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(setup_logging(options));
    end_logging();
    EXPECT_EQ(support::count_of(testing::internal::GetCapturedStdout(), started), console ? 1 : 0);
    EXPECT_EQ(messages().size(), file ? 1U : 0U);
  }
}

TEST_F(log_setup, lets_a_configuration_file_alone_decide) {
  support::write_file(options.config_file, "# no filters");
  EXPECT_TRUE(setup_logging(options));
  EXPECT_FALSE(std::filesystem::exists(dir / "log.log"));
}

TEST_F(log_setup, leaves_no_service_without_a_registry_and_old_loggers_fall_silent) {
  ASSERT_TRUE(setup_logging(options));
  const auto old = get_logger("old");
  current_library_repository().store(nullptr);
  EXPECT_FALSE(setup_logging(options));
  EXPECT_FALSE(get_logger("old"));
  EXPECT_FALSE(old->is_enabled(log_level::fatal));
  old->write_text(nullptr, log_level::fatal, "unheard");
  EXPECT_THAT(messages(), ElementsAre(started));
}

TEST_F(log_setup, sends_old_loggers_through_the_latest_service_at_its_levels) {
  ASSERT_TRUE(setup_logging(options));
  const auto old = get_logger("old");
  GIM_APP_LOG(debug) << "first";

  support::write_file(options.config_file, "filters=file\nfilter.file.name=next\nfilter.file.dir=" + dir.path() +
                                               "\nservice.level=WARN\nlogger.old=INFO");
  ASSERT_TRUE(setup_logging(options));
  EXPECT_THAT(messages(), ElementsAre(started, "first"));
  GIM_LOG(old, debug) << "below its own level";
  GIM_LOG(old, info) << "old";
  GIM_APP_LOG(info) << "below the default level";
  GIM_APP_LOG(warn) << "app";
  end_logging();
  EXPECT_THAT(messages("next.log"), ElementsAre(started, "old", "app"));
}

// A module's manager installs a service so, and no set-up takes the loggers over: the old service hands them on itself.
TEST_F(log_setup, sends_old_loggers_through_a_service_put_in_place_without_the_set_up_at_its_levels) {
  ASSERT_TRUE(setup_logging(options));
  const auto held = get_logger("held");
  const ref_ptr<support::recording_filter> recorder = new support::recording_filter;
  {
    const ref_ptr<log_service> next = new log_service_impl;
    next->set_level(log_level::warn);
    next->add_filter(recorder.get());
    next->start();
    const ref_ptr<global_service_manager> manager = new global_service_manager_impl;
    manager->set_log_service(next.get());  // and with that the first service is gone
  }
  // No thread hop in the new chain: a line has reached the end of it when the call returns.
  constexpr std::chrono::milliseconds at_once{0};
  EXPECT_THAT(recorder->lines.pop(at_once), testing::EndsWith(started));
  GIM_LOG(held, info) << "below the level of the new service";
  GIM_LOG(held, warn) << "handed over";
  EXPECT_THAT(recorder->lines.pop(at_once), testing::EndsWith("[held] handed over"));
  EXPECT_TRUE(recorder->lines.empty());
  end_logging();
  EXPECT_THAT(messages(), ElementsAre(started));
}

TEST_F(log_setup, finishes_with_the_old_file_before_it_truncates_it) {
  ASSERT_TRUE(setup_logging(options));
  const auto still_held = installed_log_service();
  for (int i = 0; i < 1000; ++i) GIM_APP_LOG(info) << "a line of the first service";
  ASSERT_TRUE(setup_logging(options));
  still_held->stop();
  end_logging();
  EXPECT_THAT(messages(), ElementsAre(started));
}

TEST_F(log_setup, loses_and_tears_no_line_while_the_service_is_replaced_again_and_again) {
  constexpr int writers = 4;
  constexpr int replacements = 40;
  constexpr int lines_per_round = 50;
  constexpr int lines_each = replacements * lines_per_round;
  options.append = true;
  ASSERT_TRUE(setup_logging(options));

  // Each round's lines are let loose just before its replacement, so that the two meet.
  std::atomic<int> allowed{0};
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < writers; ++writer) {
    threads.emplace_back([&, writer, kept = get_logger("kept")] {
      for (int line = 0; line < lines_each; ++line, ++written) {
        while (line >= allowed) std::this_thread::yield();
        const ref_ptr<logger> ways[] = {kept, app_logger(), line % 3 == 2 ? get_logger("fresh") : nullptr};
        GIM_LOG(ways[line % 3], info) << writer << ':' << line;
      }
    });
  }
  for (int round = 0; round < replacements; ++round) {
    allowed += lines_per_round;
    while (written <= round * lines_per_round * writers) std::this_thread::yield();
    EXPECT_TRUE(setup_logging(options));
  }
  for (auto& thread : threads) thread.join();
  end_logging();

  int starts = 0;
  std::vector<int> next_line(writers);
  for (const std::string& text : messages()) {
    if (text == started) {
      ++starts;
    } else {
      const int writer = std::stoi(text);
      ASSERT_EQ(text, format_text("%d:%d", writer, next_line.at(writer)++));
    }
  }
  EXPECT_EQ(starts, replacements + 1);
  EXPECT_THAT(next_line, testing::Each(lines_each));
}

TEST_F(log_setup, tests_the_levels_of_old_loggers_without_the_lock_after_any_number_of_starts) {
  ASSERT_TRUE(setup_logging(options));
  const auto old = get_logger("old");
  ASSERT_TRUE(app_logger());
  const struct {
    const char* configuration;
    bool old_hears_info;
    bool app_hears_info;
  } starts[] = {
      {"service.level=WARN\nlogger.old=INFO", true, false},
      {"logger.old=ERROR", false, true},
      {"service.level=FATAL", false, false},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.configuration);
    support::write_file(options.config_file, start.configuration);
    ASSERT_TRUE(setup_logging(options));
    auto answers = std::async(std::launch::async, [&] {
      return std::pair{old->is_enabled(log_level::info), app_logger()->is_enabled(log_level::info)};
    });
    {
      // As a line on its way to a slow console would. No level test may wait for it.
      const std::lock_guard busy(log_service_mutex());
      ASSERT_EQ(answers.wait_for(support::patience), std::future_status::ready);
    }
    EXPECT_EQ(answers.get(), std::pair(start.old_hears_info, start.app_hears_info));
  }
}

TEST_F(log_setup, holds_no_line_back_for_long_while_it_replaces_a_service_whose_disk_is_stuck) {
  ref_ptr<stop_signal> signal = new stop_signal;
  const ref_ptr<stuck_disk> disk = new stuck_disk;
  {
    const ref_ptr<log_service> stuck = new log_service_impl;
    stuck->add_filter(signal.get());
    stuck->add_filter(new asio_log_transmitter);
    stuck->add_filter(disk.get());
    global_log_service().store(stuck);
    stuck->start();
  }
  disk->reached.pop();  // "log service started." will not be written
  const auto speaker = get_logger("speaker");

  auto replaced = std::async(std::launch::async, [&] { return setup_logging(options); });
  signal->stopping.pop();
  const auto stopping_since = std::chrono::steady_clock::now();
  auto spoken = std::async(std::launch::async, [&] { speaker->write_text(nullptr, log_level::info, "meanwhile"); });
  EXPECT_EQ(spoken.wait_for(support::patience), std::future_status::ready);
  // The old hop waits two seconds for its thread, and not much longer for its disk: a second is ample for the rest.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping_since, std::chrono::seconds(3));
  EXPECT_EQ(replaced.wait_for(support::patience), std::future_status::ready);

  disk->let_go.push(true);
  EXPECT_TRUE(replaced.get());
  spoken.get();
  signal.reset();  // and with it the old chain
  end_logging();
  EXPECT_THAT(messages(), ElementsAre(started, "meanwhile"));
  EXPECT_TRUE(support::eventually([&] { return disk->ref_count() == 1; }));
}

TEST_F(log_setup, fails_to_start_without_a_thread_for_its_hop_and_still_writes_every_line) {
  if (!can_filter_system_calls()) GTEST_SKIP() << "this kernel cannot keep a process from making threads";
  const auto start_without_threads = [&] {
    forbid_new_threads();
    bool reported = false;
    try {
      setup_logging(options);
    } catch (const std::system_error&) {
      reported = true;
    }
    GIM_APP_LOG(info) << "after";
    end_logging();
    std::string written;
    for (const std::string& text : messages()) written += text + ';';
    std::fprintf(stderr, "reported %d, written %s\n", reported, written.c_str());
    std::filesystem::remove_all(dir.path());
    std::exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_without_threads(), testing::ExitedWithCode(0), "reported 1, written log service started\\.;after;");
}

// In a process of its own, where nothing has logged yet and the exit can be watched.
TEST(app_logger, comes_with_the_first_service_whose_queued_lines_are_delivered_at_exit) {
  struct slow_standard_error : log_filter_impl {
    void write(const char* line, int /*length*/) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::fputs(line, stderr);
    }
  };
  const auto log_and_exit = [] {
    if (app_logger() != nullptr) std::abort();
    global_log_service().store(new log_service_impl);
    installed_log_service()->add_filter(new asio_log_transmitter);
    installed_log_service()->add_filter(new slow_standard_error);
    installed_log_service()->start();
    GIM_APP_LOG(info) << "last words";
    std::exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(log_and_exit(), testing::ExitedWithCode(0), "last words");
}

}  // namespace
}  // namespace gim
