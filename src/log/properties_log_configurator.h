#pragma once

#include "log/log_configurator.h"

namespace gim {

/// Reads the first 2000 lines of a file of this form, and ignores those that it does not know:
///
///     filters=NAME,NAME            the chain, in order; a name is its own type until told otherwise
///     filter.NAME=TYPE             console, asio or file
///     filter.NAME.PROPERTY=VALUE
///     logger.NAME=LEVEL
///     service.level=LEVEL
class properties_log_configurator final : public object_impl<log_configurator> {
 public:
  bool configure(log_service* service, const char* path) override;
};

}  // namespace gim
