#pragma once

#include <memory>
#include <string>

#include "proxy/ravolink.h"

// The steps from settings to a running engine, for the exported functions and the standalone program alike.

/// The defaults, then the file if `path` is not null, then the options.
std::shared_ptr<const ravolink_config> read_config(const char* path, const gim::program_options& options);

/// Logs what reading the settings passed over, and what it refused. False when it refused something: then the
/// instance must not start.
bool log_settings_report(const ravolink_config& config);

/// Sets up the class registry, and the process's logging anew.
void prepare_process(const ravolink_config& config, const char* fallback_log_name);

/// The tokens of an option string: split at runs of white space, with an empty token at either end when it begins or
/// ends with white space. Null gives none.
gim::simple_program_options split_options(const char* text);

/// A running instance of the engine that the settings choose, which the caller has to shut down; or null, after a
/// line in the log. Then `why`, when given, tells a person in words what went wrong, such as which endpoint could not
/// be opened and the system's reason.
std::shared_ptr<ravolink> start_engine(const std::shared_ptr<const ravolink_config>& config,
                                       std::string* why = nullptr);

/// The line that reports a failed start.
std::string failed_start_text(const ravolink_config& config);
