#pragma once

#include <string>

namespace gim {

/// A message passes a logger whose level is not above its own. Any integer is a level; six have names.
namespace log_level {
inline constexpr int fatal = 50000;
inline constexpr int error = 40000;
inline constexpr int event = 35000;
inline constexpr int warn = 30000;
inline constexpr int info = 20000;
inline constexpr int debug = 10000;
}  // namespace log_level

struct named_log_level {
  const char* name;
  int level;
};

inline constexpr named_log_level log_level_names[] = {
    {"FATAL", log_level::fatal}, {"ERROR", log_level::error}, {"EVENT", log_level::event},
    {"WARN", log_level::warn},   {"INFO", log_level::info},   {"DEBUG", log_level::debug},
};

/// False, with `level` untouched, unless `name` is exactly one of the six.
bool level_from_name(const std::string& name, int* level);

/// Empty for a level without a name.
const char* name_of_level(int level);

}  // namespace gim
