#pragma once

#include "log/log_filter.h"

namespace gim {

/// Prints each line on standard output.
class console_log_appender final : public log_filter_impl {
 public:
  void write(const char* line, int length) override;
};

}  // namespace gim
