#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// What a process holds right now, as /proc tells it.

namespace support {

int open_descriptors(pid_t process = getpid());
int running_threads(pid_t process = getpid());
std::size_t resident_bytes(pid_t process = getpid());
/// The processor time of all its threads so far.
std::chrono::nanoseconds processor_time(pid_t process);
/// Whether one of its descriptors is a TCP connection to this port.
bool is_connected_to(pid_t process, std::uint16_t port);

}  // namespace support
