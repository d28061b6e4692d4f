#include "service/standalone_main.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "proxy/libudt.h"
#include "proxy/version.h"
#include "service/command_line.h"
#include "service/end_signals.h"
#include "service/start_up.h"

namespace {

constexpr int succeeded = 0;
constexpr int failed_to_start = 1;
constexpr int misused = 2;
constexpr int standard_input = 0;

enum class ending { by_word, by_signal };

/// Waits for readable input on standard input, or for a signal; true for input, and for an input that cannot be
/// read, which then reads as its end.
bool input_comes_first(const end_signals& signals) {
  for (;;) {
    pollfd waits[] = {{signals.descriptor(), POLLIN, 0}, {standard_input, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (waits[0].revents != 0) return false;
    if (waits[1].revents != 0) return true;
  }
}

/// One word from standard input, read straight from its descriptor so that a signal can end the wait: leading white
/// space is passed over, and the word ends at white space or at the end of the input.
ending read_word(const end_signals& signals, std::string& word) {
  for (;;) {
    if (!input_comes_first(signals)) return ending::by_signal;
    char block[256];
    const ssize_t count = read(standard_input, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return ending::by_word;
    for (const char next : std::string_view(block, static_cast<std::size_t>(count))) {
      const bool space = next != '\0' && std::strchr(gim::white_space, next) != nullptr;
      if (space && !word.empty()) return ending::by_word;
      if (!space) word += next;
    }
  }
}

ending wait_for_the_end(const ravolink_config& config, const end_signals& signals) {
  if (config.daemon) {
    for (pollfd wait{signals.descriptor(), POLLIN, 0}; poll(&wait, 1, -1) <= 0;) {
    }
    return ending::by_signal;
  }
  std::string word;
  const ending end = read_word(signals, word);
  if (end == ending::by_word) std::cout << word << std::endl;
  return end;
}

int run_instance(const gim::program_options& options, const end_signals& signals) {
  const auto config = read_config("ravolink.conf", options);
  // Before anything else: a relay that nobody asked for must not even begin a log.
  if (!config->refusal().empty()) {
    std::cerr << "ravolink: " << config->refusal() << std::endl;
    return misused;
  }
  prepare_process(*config, "ravolink");
  GIM_APP_LOG(event) << "ravolink " << ravolink_version;
  log_settings_report(*config);

  std::string why;
  const auto engine = start_engine(config, &why);
  if (!engine) {
    if (!why.empty()) std::cerr << "ravolink: " << why << '\n';
    std::cerr << failed_start_text(*config) << std::endl;
    return failed_to_start;
  }
  if (wait_for_the_end(*config, signals) == ending::by_signal) {
    GIM_APP_LOG(event) << "ravolink stops on SIG" << sigabbrev_np(signals.first());
  }
  engine->shutdown();
  return succeeded;
}

}  // namespace

int standalone_main(int argc, char** argv) {
  if (const auto status = exit_status_before_start(argc - 1, argv + 1, std::cout, std::cerr)) return *status;
  int status = failed_to_start;
  try {
    // First of all, so that every thread of the process is made with these signals blocked.
    const end_signals signals;
    libudt::startup();
    try {
      gim::simple_program_options options;
      options.parse(argc - 1, argv + 1);
      status = run_instance(options, signals);
    } catch (const std::exception& failure) {
      std::cerr << "ravolink: " << failure.what() << std::endl;
    }
    libudt::cleanup();
  } catch (const std::exception& failure) {
    std::cerr << "ravolink: " << failure.what() << std::endl;
  }
  return status;
}
