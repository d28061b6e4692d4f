#include <gmock/gmock.h>
#include <unistd.h>

#include <future>
#include <locale>

#include "log/log.h"
#include "log/log_service_impl.h"
#include "support/recording_filter.h"

namespace gim {
namespace {

using testing::EndsWith;
using testing::MatchesRegex;

class logging : public testing::Test {
 protected:
  logging() { service->add_filter(recorder.get()); }

  ref_ptr<support::recording_filter> recorder = new support::recording_filter;
  ref_ptr<log_service> service = new log_service_impl;
  ref_ptr<logger> speaker = service->get_logger("speaker");
};

TEST_F(logging, lays_a_line_out_in_fixed_columns) {
  const std::string thread = format_text("%6d", gettid());
  const std::string time = R"([0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3})";
  speaker->write_text(reinterpret_cast<void*>(0x1f40), log_level::warn, "100%s");
  EXPECT_THAT(recorder->lines.pop(), MatchesRegex(time + "  WARN " + thread + R"( 0x1f40 \[speaker\] 100%s)"));
  speaker->write_text(nullptr, 12345, "");
  EXPECT_THAT(recorder->lines.pop(), MatchesRegex(time + "       " + thread + R"( 0 \[speaker\] )"));
  EXPECT_TRUE(service->start());
  EXPECT_THAT(recorder->lines.pop(), EndsWith(format_text(" EVENT %s %p [root] log service started.", thread.c_str(),
                                                          static_cast<void*>(service.get()))));
}

TEST_F(logging, ends_a_text_at_its_length_or_its_first_nul) {
  const std::vector<char> unterminated(20000, 'x');
  const struct {
    const char* text;
    int length;
    std::string written;
  } cases[] = {{"abcdef", 3, "abc"},
               {"ab\0cd", 5, "ab"},
               {"abc", -1, ""},
               {unterminated.data(), 20000, std::string(20000, 'x')}};
  for (const auto& c : cases) {
    speaker->write(nullptr, log_level::info, c.text, c.length);
    EXPECT_THAT(recorder->lines.pop(), EndsWith("[speaker] " + c.written));
  }
}

TEST_F(logging, gives_the_default_level_to_later_loggers_only) {
  service->set_level(log_level::warn);
  EXPECT_EQ(service->get_logger("speaker"), speaker.get());
  EXPECT_EQ(speaker->get_level(), 0);
  logger* later = service->get_logger("Speaker");
  EXPECT_TRUE(later->is_enabled(log_level::warn));
  EXPECT_FALSE(later->is_enabled(log_level::warn - 1));
  EXPECT_FALSE(service->is_enabled(later, log_level::info));
}

TEST_F(logging, formats_nothing_for_a_level_that_is_off_or_a_null_logger) {
  int evaluated = 0;
  speaker->set_level(log_level::info);
  GIM_LOG(speaker, debug) << ++evaluated;
  GIM_LOG(ref_ptr<logger>(), fatal) << ++evaluated;
  GIM_LOG(speaker, info) << ++evaluated;
  EXPECT_THAT(recorder->lines.pop(), EndsWith("] 1"));
  EXPECT_TRUE(recorder->lines.empty());
}

TEST_F(logging, leaves_errno_alone) {
  errno = EPIPE;
  GIM_LOG(speaker, info) << close(-1);
  EXPECT_EQ(errno, EPIPE);
}

TEST_F(logging, prints_numbers_plainly_whatever_the_hosts_locale) {
  struct thousands : std::numpunct<char> {
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale before = std::locale::global(std::locale(std::locale(), new thousands));
  GIM_LOG(speaker, info) << values(1234567, 8);
  std::locale::global(before);
  EXPECT_THAT(recorder->lines.pop(), EndsWith("] (1234567,8)"));
}

TEST_F(logging, gives_threads_that_ask_for_a_new_name_the_same_logger) {
  const auto fetch = [this] {
    std::vector<logger*> loggers(300);
    for (std::size_t i = 0; i < loggers.size(); ++i) loggers[i] = service->get_logger(std::to_string(i).c_str());
    return loggers;
  };
  auto other = std::async(std::launch::async, fetch);
  const auto ours = fetch();
  EXPECT_EQ(other.get(), ours);
  EXPECT_EQ(fetch(), ours);
}

TEST(log_chain, is_started_written_and_stopped_from_head_to_tail) {
  struct link : log_filter_impl {
    link(std::string& calls, char name) : calls(calls), name(name) {}
    bool start() override {
      calls += {'+', name};
      return false;
    }
    void stop() override { calls += {'-', name}; }
    void write(const char* line, int length) override {
      calls += name;
      pass_on(line, length);
    }
    std::string& calls;
    char name;
  };

  std::string calls;
  {
    log_service_impl service;
    service.add_filter(new link(calls, 'a'));
    service.add_filter(nullptr);
    service.add_filter(new link(calls, 'b'));
    service.add_filter(new link(calls, 'c'));
    EXPECT_TRUE(service.start());
  }
  EXPECT_EQ(calls, "+a+b+cabc-a-b-c");
}

}  // namespace
}  // namespace gim
