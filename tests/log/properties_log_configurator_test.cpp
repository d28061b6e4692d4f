/*
 * Writes small configuration texts to a temporary file, has `properties_log_configurator` apply
 * them to a new log service, and checks the result from outside: by captured standard output, a
 * log file or the levels of loggers. `configured_by` holds the shared steps and expects success
 * even for an empty text, so failure has a test of its own.
 */
#include "log/properties_log_configurator.h"

#include <gmock/gmock.h>

#include "log/log_level.h"
#include "log/log_service_impl.h"
#include "support/files.h"

namespace gim {
namespace {

class log_configuration : public testing::Test {
 protected:
  ref_ptr<log_service> configured_by(const std::string& text) {
    support::write_file(dir / "log.conf", text);
    ref_ptr<log_service> service = new log_service_impl;
    EXPECT_TRUE(properties_log_configurator().configure(service.get(), (dir / "log.conf").c_str()));
    return service;
  }

  support::temp_directory dir;
};

TEST_F(log_configuration, builds_one_filter_for_each_listing_of_a_known_type) {
  const struct {
    std::string text;
    int consoles;
  } cases[] = {
      {"", 0},
      {"filters=console", 1},
      {"\tfilters = console , ,nonsense,asio,console\r\n", 2},
      {"filters=console\nfilters=console", 2},
      {"#filters=console\nFilters=console\nfilters.x=console\n=console", 0},
      {"filters=x\nfilter . x =console", 1},
      {"filters=x\nfilter.x= console", 0},
      {"filter.x=console\nfilters=x", 0},
      {"filters=x\nfilter.x=console\nfilters=y", 0},
      {"filters=x\nfilter.x.=console\nfilter.x.b.c.d.e.f=console", 0},
      {std::string(1999, '\n') + "filters=console\nfilters=console", 1},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    configured_by(c.text)->start();
    EXPECT_EQ(support::count_of(testing::internal::GetCapturedStdout(), "started.\n"), c.consoles) << c.text;
  }
}

TEST_F(log_configuration, hands_properties_to_the_filter_that_they_name) {
  // `name` comes before `filter.f=file` and still takes effect. A line is split at its first
  // equals sign, which leaves `a=b` whole.
  configured_by("filter.f.name=early\nfilters=asio,f\nfilter.f=file\nfilter.f.dir= " + dir / "a=b\n" +
                "filter.f.name.x=wrong\nfilter.g.name=wrong")
      ->start();
  EXPECT_THAT(support::read_file(dir / "a=b/early.log"), testing::EndsWith("[root] log service started.\n"));
}

TEST_F(log_configuration, sets_levels_by_their_exact_names) {
  const auto service = configured_by(
      "logger.a=DEBUG\nlogger.a=INFO\nlogger.b= ERROR\nlogger.c=error\nlogger.d.more=FATAL\nlogger.e=EVENT\n"
      "logger.f=ERROR\nlogger.g=DEBUG\nservice.level=WARN\nservice.level=loud\nservice.level.x=FATAL");
  // The last entry wins for a, and `logger.d.more` sets d. ` ERROR` and `error` are no known
  // names, so b and c end at 30000 like `later`, which has no entry.
  const std::pair<const char*, int> levels[] = {{"a", 20000}, {"b", 30000},     {"c", 30000},
                                                {"d", 50000}, {"e", 35000},     {"f", 40000},
                                                {"g", 10000}, {"later", 30000}, {"root", 0}};
  for (const auto& [name, level] : levels) EXPECT_EQ(service->get_logger(name)->get_level(), level) << name;
}

TEST_F(log_configuration, fails_without_a_file) {
  log_service_impl service;
  const std::string missing = dir / "missing";
  for (const char* path : {missing.c_str(), "", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(properties_log_configurator().configure(&service, path));
  }
}

}  // namespace
}  // namespace gim
