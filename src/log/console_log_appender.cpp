#include "log/console_log_appender.h"

#include <cstdio>

namespace gim {

void console_log_appender::write(const char* line, int length) {
  std::puts(line);
  std::fflush(stdout);  // a pipe would otherwise hold the line back
  pass_on(line, length);
}

}  // namespace gim
