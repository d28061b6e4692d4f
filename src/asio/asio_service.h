#pragma once

#include "asio/io_service.h"
#include "foundation/io_service_runner.h"

namespace gim {

class asio_service final : public object_impl<io_service> {
 public:
  void start() override { runner_.start(); }
  void stop() override { runner_.stop(); }
  void stop_with_timeout(int milliseconds) override { runner_.stop_with_timeout(milliseconds); }
  void join() override { runner_.join(); }
  void post(runnable* task) override { runner_.post(task); }

  name_resolver* create_name_resolver() override;
  udp_socket* create_udp_socket() override;
  tcp_socket* create_tcp_socket() override;
  tcp_acceptor* create_tcp_acceptor() override;
  timer* create_once_timer() override;
  timer* create_periodic_timer() override;
  boost::asio::io_context& get_io_service() override { return *runner_.event_loop(); }
  udp_socket* create_udp_socket_from_handle(int handle) override;
  tcp_socket* create_tcp_socket_from_handle(int handle) override;
  tcp_acceptor* create_tcp_acceptor_from_handle(int handle) override;

 private:
  io_service_runner runner_;
};

}  // namespace gim
