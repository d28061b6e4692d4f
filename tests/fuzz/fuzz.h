#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

/// Makes a broken promise a finding.
#define REQUIRE(condition) ((condition) ? void() : fuzz::fail(#condition))

namespace fuzz {

/// Each target defines this.
void run(const std::string& input);

[[noreturn]] inline void fail(const char* condition) {
  std::fprintf(stderr, "does not hold: %s\n", condition);
  std::abort();
}

/// The path of a file in memory that holds `contents` until the next call.
inline std::string as_file(const std::string& contents) {
  static const int file = memfd_create("input", 0);
  REQUIRE(ftruncate(file, 0) == 0 && pwrite(file, contents.data(), contents.size(), 0) >= 0);
  return "/proc/self/fd/" + std::to_string(file);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run(std::string(data, data + size));
  return 0;
}
