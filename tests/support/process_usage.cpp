#include "support/process_usage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace support {
namespace {

std::string proc_path(pid_t process, const char* name) { return "/proc/" + std::to_string(process) + '/' + name; }

int count_entries(const std::string& path) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(path), {}));
}

}  // namespace

int open_descriptors(pid_t process) { return count_entries(proc_path(process, "fd")); }

int running_threads(pid_t process) { return count_entries(proc_path(process, "task")); }

std::size_t resident_bytes(pid_t process) {
  std::size_t mapped_pages = 0;
  std::size_t resident_pages = 0;
  if (!(std::ifstream(proc_path(process, "statm")) >> mapped_pages >> resident_pages)) {
    throw std::runtime_error("no process " + std::to_string(process));
  }
  return resident_pages * sysconf(_SC_PAGESIZE);
}

}  // namespace support
