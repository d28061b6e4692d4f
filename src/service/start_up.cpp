#include "service/start_up.h"

#include <cstring>

#include "log/log_setup.h"
#include "proxy/sync_ravolink.h"
#include "proxy_async/async_ravolink.h"
#include "service/builtin_libraries.h"

std::shared_ptr<const ravolink_config> read_config(const char* path, const gim::program_options& options) {
  auto config = std::make_shared<ravolink_config>();
  if (path) config->load_config_file(path);
  config->apply_options(options);
  return config;
}

bool log_settings_report(const ravolink_config& config) {
  for (const std::string& warning : config.warnings()) GIM_APP_LOG(warn) << warning;
  if (config.refusal().empty()) return true;
  GIM_APP_LOG(error) << config.refusal();
  return false;
}

void prepare_process(const ravolink_config& config, const char* fallback_log_name) {
  gim::init_library_repository();
  log_setup_options logging;
  logging.dir = config.base_directory;
  logging.name = config.log_name.empty() ? fallback_log_name : config.log_name;
  logging.console = !config.daemon;
  logging.file = true;
  setup_logging(logging);
}

namespace {

std::string in_words(const endpoint_failure& failure) {
  std::string reason = std::strerror(failure.error);
  reason.replace(0, 1, gim::to_lower(reason.substr(0, 1)));  // it goes mid-sentence
  return gim::format_text("cannot listen on %s port %d: %s", failure.transport, failure.port, reason.c_str());
}

}  // namespace

gim::simple_program_options split_options(const char* text) {
  gim::simple_program_options options;
  if (!text) return options;
  std::vector<std::string> tokens(1);
  bool after_space = false;
  for (const char* next = text; *next; ++next) {
    const bool space = std::strchr(gim::white_space, *next) != nullptr;
    if (!space) tokens.back() += *next;
    if (space && !after_space) tokens.emplace_back();
    after_space = space;
  }
  options.assign(tokens);
  return options;
}

std::shared_ptr<ravolink> start_engine(const std::shared_ptr<const ravolink_config>& config, std::string* why) {
  std::shared_ptr<ravolink> engine;
  std::string reason;
  try {
    engine.reset(config->async_mode ? static_cast<ravolink*>(async_ravolink::create()) : sync_ravolink::create());
    if (engine->start(config)) return engine;
    if (engine->failure()) reason = in_words(*engine->failure());
  } catch (const std::exception& failure) {
    GIM_APP_LOG(error) << "start: " << failure.what();
    reason = failure.what();
  }
  GIM_APP_LOG(error) << failed_start_text(*config);
  if (engine) engine->shutdown();
  if (why) *why = reason;
  return nullptr;
}

std::string failed_start_text(const ravolink_config& config) {
  return gim::format_text("failed to start service (%d,%d)", config.tcp_port, config.udt_port);
}
