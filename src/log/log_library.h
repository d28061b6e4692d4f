#pragma once

#include "foundation/library.h"
#include "log/log_configurator.h"
#include "log/log_service.h"

namespace gim {

/// Both factories return a new object with a count of 0.
class log_library : public library {
 public:
  virtual log_service* create_log_service() = 0;
  virtual log_configurator* create_log_configurator() = 0;
};

/// This module provides the log service, so it has no use for one.
class log_global_service_manager_impl final : public global_service_manager_impl {
 public:
  void set_log_service(object* /*service*/) override {}
};

class log_library_impl final : public library_impl<log_library, log_global_service_manager_impl> {
 public:
  log_service* create_log_service() override;
  log_configurator* create_log_configurator() override;
};

/// The module "gim.log".
class log_library_info final : public library_record<log_library_impl> {
 public:
  log_library_info();
};

}  // namespace gim
