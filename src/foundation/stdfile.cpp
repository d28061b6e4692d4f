#include "foundation/stdfile.h"

#include <algorithm>
#include <utility>

namespace gim {

bool stdfile::open(const char* path, const char* mode) {
  close();
  file_ = std::fopen(path, mode);
  return is_open();
}

void stdfile::close() {
  if (file_) std::fclose(std::exchange(file_, nullptr));
}

bool stdfile_reader::read_line(std::string& line) {
  char buffer[max_line_length + 1];
  if (!is_open() || !std::fgets(buffer, sizeof buffer, handle())) return false;
  line = buffer;
  return true;
}

std::size_t stdfile_writer::size() {
  const long position = std::ftell(handle());
  std::fseek(handle(), 0, SEEK_END);
  const long end = std::ftell(handle());
  std::fseek(handle(), position, SEEK_SET);
  return std::max(end, 0L);
}

}  // namespace gim
