#pragma once

#include "asio/io_service.h"
#include "foundation/library.h"

namespace gim {

class io_library : public library {
 public:
  /// A new service, not started, with a count of 0.
  virtual io_service* create_io_service() = 0;
};

class asio_global_service_manager_impl final : public global_service_manager_impl {};

class asio_library_impl final : public library_impl<io_library, asio_global_service_manager_impl> {
 public:
  io_service* create_io_service() override;
};

/// The module "gim.asio".
class asio_library_info final : public library_record<asio_library_impl> {
 public:
  asio_library_info();
};

}  // namespace gim
