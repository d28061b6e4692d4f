#pragma once

#include <unistd.h>

#include <cstddef>

// What a process holds right now, as /proc tells it.

namespace support {

int open_descriptors(pid_t process = getpid());
int running_threads(pid_t process = getpid());
std::size_t resident_bytes(pid_t process = getpid());

}  // namespace support
