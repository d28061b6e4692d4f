/*
 * Checks who owns what the net library makes. A factory, servers and a connection each start with
 * a single reference, held by the caller, and hold the event loop they were made for until they
 * are released. The reference count of the loop is what shows both the holding and the letting go.
 */
#include "net/net_library.h"

#include <gtest/gtest.h>

#include "asio/asio_service.h"

namespace gim {
namespace {

TEST(net_library, makes_new_objects_that_hold_their_event_loop) {
  const ref_ptr<library_info> module = new net_library_info;
  auto& library = dynamic_cast<net_library&>(*module->get_library());
  const ref_ptr<io_service> service = new asio_service;
  {
    const ref_ptr<net_factory> factory = library.create_net_factory(service.get());
    EXPECT_EQ(factory->get_io_service(), service.get());
    EXPECT_EQ(factory->reserved_factory(), nullptr);
    EXPECT_EQ(library.reserved_factory(), nullptr);

    const std::function<object*()> factories[] = {
        [&] { return library.create_net_factory(service.get()); },
        [&] { return library.create_tcp_server(service.get()); },
        [&] { return library.create_http_server(service.get()); },
        [&] { return library.create_http_connection(service.get()); },
        [&] { return factory->create_tcp_server(); },
        [&] { return factory->create_http_server(); },
        [&] { return factory->create_http_connection(); },
    };
    for (const auto& create : factories) {
      // Read before the object is made, so that the baseline already includes the references of
      // the test and of the factory.
      const int holders = service->ref_count();
      const ref_ptr<object> made = create();
      EXPECT_EQ(made->ref_count(), 1);
      EXPECT_GT(service->ref_count(), holders);
    }
  }
  // Only the test's own reference remains here; a leaked object would keep the count above 1.
  EXPECT_EQ(service->ref_count(), 1);
}

}  // namespace
}  // namespace gim
