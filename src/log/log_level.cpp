/*
 * Translates between level names and numbers by scanning one table for exact matches: 35000 gives
 * "EVENT", 35001 an empty string.
 */
#include "log/log_level.h"

namespace gim {

bool level_from_name(const std::string& name, int* level) {
  for (const auto& row : log_level_names) {
    if (row.name != name) continue;
    *level = row.level;
    return true;
  }
  return false;
}

const char* name_of_level(int level) {
  for (const auto& row : log_level_names) {
    if (row.level == level) return row.name;
  }
  return "";
}

}  // namespace gim
