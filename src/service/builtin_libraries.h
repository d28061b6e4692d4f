#pragma once

#include "foundation/library_repository.h"

namespace gim {

/// Registers the modules that the library carries, unless their names are taken. Always returns 1.
int register_builtin_libraries(const ref_ptr<library_repository>& repository);

/// Makes sure that the process-wide repository exists, holds the built-in modules and is the current one.
/// Called by one thread at a time, before logging is set up.
void init_library_repository();

}  // namespace gim
