#include "foundation/path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace gim {

std::string current_directory() {
  char buffer[2559];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

bool is_directory(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::string join_path(const std::string& dir, const std::string& file) {
  return dir.empty() || dir.back() == '/' ? dir + file : dir + '/' + file;
}

}  // namespace gim
