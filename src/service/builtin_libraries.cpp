#include "service/builtin_libraries.h"

#include "asio/asio_library.h"
#include "foundation/data_library.h"
#include "log/log_library.h"
#include "net/net_library.h"

namespace gim {

int register_builtin_libraries(const ref_ptr<library_repository>& repository) {
  const ref_ptr<library_info> modules[] = {new log_library_info, new asio_library_info, new net_library_info,
                                           new data_library_info};
  for (const auto& module : modules) repository->register_library(module.get());
  return 1;
}

void init_library_repository() {
  static static_pointer<library_repository> builtin;
  static const auto at_exit = release_static_pointer(builtin);
  if (!builtin.load()) builtin.store(new library_repository_impl);

  const auto repository = builtin.load();
  register_builtin_libraries(repository);
  current_library_repository().store(repository);
}

}  // namespace gim
