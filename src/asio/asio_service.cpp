#include "asio/asio_service.h"

#include "asio/asio_name_resolver.h"
#include "asio/asio_tcp_acceptor.h"
#include "asio/asio_tcp_socket.h"
#include "asio/asio_timer.h"
#include "asio/asio_udp_socket.h"

namespace gim {

name_resolver* asio_service::create_name_resolver() { return new asio_name_resolver(runner_.event_loop()); }

udp_socket* asio_service::create_udp_socket() { return new asio_udp_socket(runner_.event_loop()); }

tcp_socket* asio_service::create_tcp_socket() { return new asio_tcp_socket(runner_.event_loop()); }

tcp_acceptor* asio_service::create_tcp_acceptor() { return new asio_tcp_acceptor(runner_.event_loop()); }

timer* asio_service::create_once_timer() { return new asio_once_timer(runner_.event_loop()); }

timer* asio_service::create_periodic_timer() { return new asio_periodic_timer(runner_.event_loop()); }

udp_socket* asio_service::create_udp_socket_from_handle(int handle) {
  return new asio_udp_socket(runner_.event_loop(), handle);
}

tcp_socket* asio_service::create_tcp_socket_from_handle(int handle) {
  return new asio_tcp_socket(runner_.event_loop(), handle);
}

tcp_acceptor* asio_service::create_tcp_acceptor_from_handle(int handle) {
  return new asio_tcp_acceptor(runner_.event_loop(), handle);
}

}  // namespace gim
