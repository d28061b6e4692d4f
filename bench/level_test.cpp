#include "level_test.h"

#include <chrono>
#include <iostream>

#include "foundation/library_repository.h"
#include "log/log.h"
#include "log/log_library.h"
#include "log/log_setup.h"
#include "support/files.h"
#include "workload.h"

namespace bench {
namespace {

constexpr unit in_nanoseconds{"ns", 1e-9};
constexpr int tests_per_round = 20'000'000;

/// Seconds for one level test of `speaker` at a level that it does not let through.
double time_level_test(gim::logger* speaker) {
  const auto start = std::chrono::steady_clock::now();
  int enabled = 0;
  for (int i = 0; i < tests_per_round; ++i) enabled += speaker->is_enabled(gim::log_level::debug);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (enabled != 0) throw std::logic_error("a level test let a line through below its level");
  return spent.count() / tests_per_round;
}

struct level_figures {
  std::vector<double> held;
  std::vector<double> app;

  void measure(gim::logger* held_logger, int rounds) {
    for (int round = 0; round < rounds; ++round) {
      held.push_back(time_level_test(held_logger));
      app.push_back(time_level_test(app_logger()));
    }
  }
};

}  // namespace

std::vector<result> measure_level_tests(int rounds) {
  const gim::ref_ptr<gim::library_repository> repository = new gim::library_repository_impl;
  repository->register_library(new gim::log_library_info);
  gim::current_library_repository().store(repository);
  const support::temp_directory logs;
  log_setup_options options;
  options.dir = logs.path();
  options.config_file = logs / "log.conf";
  support::write_file(options.config_file, "service.level=INFO\n");

  setup_logging(options);
  const auto held = gim::get_logger("bench");
  level_figures first;
  first.measure(held.get(), rounds);
  setup_logging(options);
  level_figures second;
  second.measure(held.get(), rounds);
  std::cerr << "level tests after one start and after two: " << in_nanoseconds.show(median(first.held)) << " and "
            << in_nanoseconds.show(median(second.held)) << " for a held logger, "
            << in_nanoseconds.show(median(first.app)) << " and " << in_nanoseconds.show(median(second.app))
            << " for app" << std::endl;

  gim::global_log_service().store(nullptr);
  gim::current_library_repository().store(nullptr);
  const auto row = [](const char* name, const std::vector<double>& before, const std::vector<double>& after) {
    return result{std::string("level test after a second logging start: ") + name, in_nanoseconds, median(after),
                  reference{"after the first", median(before)}, target{target::at_most, 2}};
  };
  return {row("held logger", first.held, second.held), row("app", first.app, second.app)};
}

}  // namespace bench
