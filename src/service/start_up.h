#pragma once

#include <memory>
#include <string>

#include "proxy/ravolink.h"

// The steps from settings to a running engine, for the exported functions and the standalone program alike.

/// The defaults, then the file if `path` is not null, then the options.
std::shared_ptr<const ravolink_config> read_config(const char* path, const gim::program_options& options);

/// Sets up the class registry, and the process's logging anew.
void prepare_process(const ravolink_config& config, const char* fallback_log_name);

/// A running instance of the engine that the settings choose, which the caller has to shut down; or null, after a
/// line in the log.
std::shared_ptr<ravolink> start_engine(const std::shared_ptr<const ravolink_config>& config);

/// The line that reports a failed start.
std::string failed_start_text(const ravolink_config& config);
