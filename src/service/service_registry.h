#pragma once

#include <map>
#include <memory>

#include "proxy/ravolink.h"

/// The running instances of this process, by id. Not locked: the host makes one call at a time.
class service_registry {
 public:
  static constexpr int no_id = -1;

  /// Never destroyed, so that the host's own exit handlers can still call it.
  static service_registry& instance();

  /// The new instance's id, or `no_id`. Logging must have been set up.
  int start_service(const std::shared_ptr<const ravolink_config>& config);
  void stop_service(int id);

 private:
  service_registry() = default;

  int draw_id() const;
  void stop_everything() noexcept;

  std::map<int, std::shared_ptr<ravolink>> services_;
};
