#pragma once

#include <chrono>
#include <functional>

/// Where the engine reads the time: `monotonic_now`, unless a test wants to move it by hand.
using udt_clock = std::function<std::chrono::nanoseconds()>;
