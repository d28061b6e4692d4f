#pragma once

#include "log/log_service.h"

namespace gim {

/// Sets a log service up from a file, before the service starts.
class log_configurator : public object {
 public:
  /// False, with nothing applied, when the file cannot be opened.
  virtual bool configure(log_service* service, const char* path) = 0;
};

}  // namespace gim
