/*
 * Makes the toolkit's servers and connections, either on the event loop passed to the call or on
 * the one a factory is bound to. Both routes call the same constructors separately, so a change to
 * how an object is built belongs in both.
 */
#include "net/net_library.h"

#include "net/http_connection_impl.h"
#include "net/http_server_impl.h"
#include "net/simple_uri.h"
#include "net/tcp_server_impl.h"

namespace gim {

tcp_server* net_factory_impl::create_tcp_server() { return new tcp_server_impl(get_io_service()); }

http_server* net_factory_impl::create_http_server() { return new http_server_impl(get_io_service()); }

http_connection* net_factory_impl::create_http_connection() { return new http_connection_impl(get_io_service()); }

net_factory* net_library_impl::create_net_factory(io_service* service) { return new net_factory_impl(service); }

tcp_server* net_library_impl::create_tcp_server(io_service* service) { return new tcp_server_impl(service); }

http_server* net_library_impl::create_http_server(io_service* service) { return new http_server_impl(service); }

http_connection* net_library_impl::create_http_connection(io_service* service) {
  return new http_connection_impl(service);
}

// The uri class is added during construction, so a finished record already has it.
net_library_info::net_library_info() : library_record("gim.net") { add_class(new simple_uri_class("gim.net.uri")); }

}  // namespace gim
