#pragma once

#include <unistd.h>

#include <map>
#include <memory>

#include "foundation/unpredictable_numbers.h"
#include "proxy/ravolink.h"

/// The running instances of this process, by id. Not locked: the host makes one call at a time.
class service_registry {
 public:
  static constexpr int no_id = -1;

  /// Never destroyed, so that the host's own exit handlers can still call it.
  static service_registry& instance();

  /// The new instance's id, or `no_id`. Logging must have been set up.
  int start_service(const std::shared_ptr<const ravolink_config>& config);
  /// Does nothing in a forked child to an instance of its parent, whose threads are not there to be waited for.
  void stop_service(int id);

 private:
  struct service {
    std::shared_ptr<ravolink> engine;
    pid_t process = getpid();
  };

  service_registry() = default;

  int draw_id();
  void stop_everything() noexcept;

  std::map<int, service> services_;
  /// Not the process's `rand`, which is the host's to seed and draw from.
  gim::unpredictable_numbers random_;
};
