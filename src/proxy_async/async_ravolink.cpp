#include "proxy_async/async_ravolink.h"

#include <cerrno>

#include "proxy/libudt.h"
#include "proxy_async/async_ravolink_session.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_service_impl.h"

namespace {

void close_acceptor(gim::ref_ptr<gim::tcp_acceptor>& acceptor) {
  if (!acceptor) return;
  acceptor->reset_listener();
  acceptor->close();
  acceptor.reset();
}

}  // namespace

async_ravolink::async_ravolink() {
  logger_ = gim::get_logger("async_ravolink");
  udt_service_ = udt_service_impl::create(io_service_.get());
}

async_ravolink::~async_ravolink() {
  stop_loop();
  stop();
}

bool async_ravolink::open_servers() {
  // In one go on the loop: a TCP client served in between would claim the UDP port before the UDT acceptor has it.
  bool opened = false;
  run_on_loop([&] { opened = open_acceptors(); });
  return opened;
}

bool async_ravolink::open_acceptors() {
  tcp_acceptor_ = io_service_->create_tcp_acceptor();
  // The acceptor binds and listens in one call, and a connect that completed before the entry would find the port
  // missing from the set; so a port that is set is entered first. One that the system picks can be entered only once
  // it listens, and a stranger would have to guess it within that moment.
  const auto port = static_cast<std::uint16_t>(config_->tcp_port);
  if (port != 0) tcp_port_.enter(port);
  if (!open_acceptor(*tcp_acceptor_, {"TCP", config_->tcp_port, 0}, "failed to open tcp server ")) return false;
  if (port == 0) tcp_port_.enter(tcp_acceptor_->local_address().port());
  libudt::await_port(config_->udt_port);
  udt_acceptor_ = udt_service_->create_acceptor();
  return open_acceptor(*udt_acceptor_, {"UDT", config_->udt_port, 0}, "failed to open udt server ");
}

bool async_ravolink::open_acceptor(gim::tcp_acceptor& acceptor, endpoint_failure endpoint, const char* failure_text) {
  acceptor.set_listener(this);
  if (acceptor.open(static_cast<std::uint16_t>(endpoint.port), /*reuse_address=*/true)) return true;
  endpoint.error = errno;
  GIM_LOG(logger_, error) << failure_text << endpoint.port;
  failure_ = endpoint;
  return false;
}

void async_ravolink::on_socket_accept(gim::tcp_acceptor* acceptor, gim::tcp_socket* socket,
                                      const gim::inet_socket_address& peer) {
  const bool by_udt = acceptor == udt_acceptor_;
  if (!by_udt && acceptor != tcp_acceptor_) {
    GIM_LOG(logger_, error) << "unknown acceptor " << peer;
    return;
  }
  try {
    const auto session = std::make_shared<async_ravolink_session>(socket, udt_service_.get());
    init_session(session.get(), peer, /*want_udt=*/!by_udt, /*client_came_by_udt=*/by_udt);
    start_session(session);
  } catch (const std::exception&) {
    socket->detach_and_close();  // out of memory: this client is lost, but the next one may be served
  }
}

void async_ravolink::stop() {
  run_on_loop([this] {
    close_acceptor(tcp_acceptor_);
    close_acceptor(udt_acceptor_);
    udt_service_.reset();  // the sessions hold it, and the UDP port with it, until they are closed
  });
  tcp_port_.leave();
  ravolink::stop();
}
