#include "foundation/library.h"

#include "foundation/library_repository.h"

namespace gim {

static_pointer<object>& global_log_service() {
  static static_pointer<object> service;
  static const auto at_exit = release_static_pointer(service);
  return service;
}

int library_info_impl::register_classes(library_repository* repository) {
  int accepted = 0;
  for (const auto& info : classes_) {
    if (repository->register_class(info.get())) ++accepted;
  }
  return accepted;
}

}  // namespace gim
