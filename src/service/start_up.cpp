#include "service/start_up.h"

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

void prepare_process(const ravolink_config& config, const char* fallback_log_name) {
  gim::init_library_repository();
  log_setup_options logging;
  logging.dir = config.base_directory;
  logging.name = config.log_name.empty() ? fallback_log_name : config.log_name;
  logging.console = !config.daemon;
  logging.file = true;
  setup_logging(logging);
}

std::shared_ptr<ravolink> start_engine(const std::shared_ptr<const ravolink_config>& config) {
  std::shared_ptr<ravolink> engine;
  try {
    engine.reset(config->async_mode ? static_cast<ravolink*>(async_ravolink::create()) : sync_ravolink::create());
    if (engine->start(config)) return engine;
  } catch (const std::exception& failure) {
    GIM_APP_LOG(error) << "start: " << failure.what();
  }
  GIM_APP_LOG(error) << failed_start_text(*config);
  if (engine) engine->shutdown();
  return nullptr;
}

std::string failed_start_text(const ravolink_config& config) {
  return gim::format_text("failed to start service (%d,%d)", config.tcp_port, config.udt_port);
}
