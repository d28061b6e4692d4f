#pragma once

#include "foundation/library.h"

namespace gim {

class data_library : public library {};

class data_global_service_manager_impl final : public global_service_manager_impl {};

class data_library_impl final : public library_impl<data_library, data_global_service_manager_impl> {};

/// The module "gim.data": the four kinds of string table.
class data_library_info final : public library_record<data_library_impl> {
 public:
  data_library_info();
};

}  // namespace gim
