#pragma once

#include <string>

#include "log/log_filter.h"
#include "support/wait.h"

namespace support {

/// A link of a log chain that keeps the lines which reach it.
class recording_filter : public gim::log_filter_impl {
 public:
  void write(const char* line, int length) override {
    lines.push(std::string(line, length));
    pass_on(line, length);
  }

  event_queue<std::string> lines;
};

}  // namespace support
