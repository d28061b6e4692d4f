#pragma once

#include <string>

namespace gim {

/// The working directory; empty when it cannot be read.
std::string current_directory();

bool is_directory(const char* path);

/// `file` inside `dir`, or alone when `dir` is empty.
std::string join_path(const std::string& dir, const std::string& file);

}  // namespace gim
