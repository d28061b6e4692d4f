#include "service/standalone_main.h"

#include <unistd.h>

#include <iostream>

#include "proxy/libudt.h"
#include "proxy/version.h"
#include "service/command_line.h"
#include "service/start_up.h"

namespace {

void wait_for_the_end(const ravolink_config& config) {
  while (config.daemon) pause();
  std::string word;
  std::cin >> word;
  std::cout << word << std::endl;
}

bool run_instance(const gim::program_options& options) {
  const auto config = read_config("ravolink.conf", options);
  prepare_process(*config, "ravolink");
  GIM_APP_LOG(event) << "ravolink " << ravolink_version;

  std::string why;
  const auto engine = start_engine(config, &why);
  if (!engine) {
    if (!why.empty()) std::cerr << "ravolink: " << why << '\n';
    std::cerr << failed_start_text(*config) << std::endl;
    return false;
  }
  wait_for_the_end(*config);
  engine->shutdown();
  return true;
}

}  // namespace

int standalone_main(int argc, char** argv) {
  if (const auto status = exit_status_before_start(argc - 1, argv + 1, std::cout, std::cerr)) return *status;
  libudt::startup();
  bool succeeded = false;
  try {
    gim::simple_program_options options;
    options.parse(argc - 1, argv + 1);
    succeeded = run_instance(options);
  } catch (const std::exception& failure) {
    std::cerr << "ravolink: " << failure.what() << std::endl;
  }
  libudt::cleanup();
  return succeeded ? 0 : 1;
}
