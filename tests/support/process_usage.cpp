/*
 * Measures a process from outside through /proc and its processor clock, afresh at each call; a
 * process that is gone leads to an exception.
 */
#include "support/process_usage.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace support {
namespace {

std::string proc_path(pid_t process, const char* name) { return "/proc/" + std::to_string(process) + '/' + name; }

// For this process's own fd directory the count includes the descriptor that the listing itself
// opens.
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
  // statm counts in pages: 2560 pages of 4096 bytes are 10,485,760 bytes.
  return resident_pages * sysconf(_SC_PAGESIZE);
}

std::chrono::nanoseconds processor_time(pid_t process) {
  clockid_t clock{};
  timespec time{};
  if (clock_getcpuclockid(process, &clock) != 0 || clock_gettime(clock, &time) != 0) {
    throw std::runtime_error("no process " + std::to_string(process));
  }
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

bool is_connected_to(pid_t process, std::uint16_t port) {
  std::set<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(proc_path(process, "fd"))) {
    std::error_code closed_meanwhile;
    // A descriptor may close between listing and reading; with the error code this gives an empty
    // path and no exception.
    held.insert(std::filesystem::read_symlink(entry, closed_meanwhile));
  }

  constexpr std::size_t peer_column = 2;
  constexpr std::size_t inode_column = 9;
  // The table covers the process's whole network namespace, so a row counts only if its socket's
  // inode is among those held.
  std::ifstream table(proc_path(process, "net/tcp"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    const std::vector<std::string> columns(std::istream_iterator<std::string>(words), {});
    if (held.count("socket:[" + columns.at(inode_column) + ']') == 0) continue;
    const std::string& peer = columns[peer_column];
    // Ports are in hexadecimal: a peer ending in :1F90 has port 8080.
    if (std::stoi(peer.substr(peer.find(':') + 1), nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace support
