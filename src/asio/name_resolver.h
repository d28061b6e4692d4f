#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asio/listenable.h"
#include "foundation/object.h"

namespace gim {

class name_resolver;

class name_resolver_listener {
 public:
  virtual ~name_resolver_listener() = default;

  /// Called on the event loop, once for each lookup. With an error, `addresses` is empty.
  virtual void on_resolve(name_resolver* resolver, const std::string& host, int error,
                          const std::vector<std::uint32_t>& addresses) = 0;
};

/// Turns host names into IPv4 addresses, in network byte order. A host that has none yields an empty list.
/// Used on its event loop's thread.
class name_resolver : public object, public listenable<name_resolver_listener> {
 public:
  virtual ~name_resolver() = default;

  virtual void async_resolve(const std::string& host) = 0;
  /// Blocks until the system answers.
  virtual bool resolve(const std::string& host, std::vector<std::uint32_t>& addresses) = 0;
  /// Lookups that have not begun report ECANCELED; the others still report their result.
  virtual void close() = 0;
  /// Closes so that the listener hears nothing more.
  virtual void detach_and_close() = 0;
};

}  // namespace gim
