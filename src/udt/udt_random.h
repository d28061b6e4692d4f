#pragma once

#include <cstdint>
#include <functional>

/// Where the engine draws its socket ids and first sequence numbers: numbers of its own that strangers cannot foretell
/// (`gim::unpredictable_numbers`), unless a test wants to choose them.
using udt_random = std::function<std::uint32_t()>;
