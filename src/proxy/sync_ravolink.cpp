#include "proxy/sync_ravolink.h"

#include "proxy/libudt.h"
#include "proxy/sync_ravolink_session.h"

namespace {

// What makes an accept fail, such as having no descriptor free, would make the next one fail at once too.
constexpr std::chrono::milliseconds pause_after_failed_accept{100};

std::uint16_t local_port(const gim::socket& socket) {
  gim::inet_socket_address local;
  socket.local_address(local);
  return local.port();
}

void close_server(gim::socket& server, std::thread& accept_thread) {
  server.close();
  if (accept_thread.joinable()) accept_thread.join();
}

}  // namespace

sync_ravolink::sync_ravolink() {
  logger_ = gim::get_logger("sync_ravolink");
  libudt::startup();
  GIM_LOG(logger_, event) << "libudt is started ";
}

bool sync_ravolink::open_servers() {
  if (!open_server(*tcp_server_, {"TCP", config_->tcp_port, 0}, "start: open_tcp_server failed ", &tcp_port_)) {
    return false;
  }
  libudt::await_port(config_->udt_port);
  if (!open_server(*udt_server_, {"UDT", config_->udt_port, 0}, "start: open_tcp_server udt failed ", nullptr)) {
    return false;
  }

  const auto self = std::static_pointer_cast<sync_ravolink>(shared_from_this());
  tcp_accept_thread_ = std::thread([self] { self->run_tcp_accept_loop(); });
  udt_accept_thread_ = std::thread([self] { self->run_udt_accept_loop(); });
  return true;
}

bool sync_ravolink::open_server(gim::socket& server, endpoint_failure endpoint, const char* failure_text,
                                listening_tcp_port* entry) {
  const auto local = gim::inet_socket_address::any(endpoint.port);
  if (bind_tcp_server(server, local)) {
    // Entered before the port listens: a connect that completed in between would find it missing from the set.
    if (entry) entry->enter(local_port(server));
    if (listen_tcp_server(server)) return true;
  }
  endpoint.error = server.last_error();
  GIM_LOG(logger_, event) << failure_text << gim::values(local, endpoint.error);
  failure_ = endpoint;
  server.close();
  return false;
}

void sync_ravolink::stop() {
  ravolink::stop();
  close_server(*tcp_server_, tcp_accept_thread_);
  tcp_port_.leave();
  if (udt_server_->is_open()) libudt::note_closed_server(local_port(*udt_server_), udt_server_->silence_port());
  close_server(*udt_server_, udt_accept_thread_);
}

void sync_ravolink::run_tcp_accept_loop() {
  const int error = accept_clients(*tcp_server_, /*by_udt=*/false);
  GIM_LOG(logger_, error) << "tcp accept failed, exit server loop " << error;
}

void sync_ravolink::run_udt_accept_loop() {
  const int error = accept_clients(*udt_server_, /*by_udt=*/true);
  GIM_LOG(logger_, error) << "udt accept failed, exit server loop " << error;
}

template <class Socket>
int sync_ravolink::accept_clients(Socket& server, bool by_udt) {
  for (;;) {
    try {
      gim::inet_socket_address peer;
      const gim::ref_ptr<gim::socket> client = new Socket(server.accept(peer));
      if (client->is_open()) {
        admit(client.get(), peer, by_udt);
        continue;
      }
    } catch (const std::exception&) {
      // Out of memory: this client is lost, but the next one may be served.
    }
    if (!server.is_open()) return server.last_error();
    std::this_thread::sleep_for(pause_after_failed_accept);
  }
}

void sync_ravolink::admit(gim::socket* client, const gim::inet_socket_address& peer, bool by_udt) {
  const std::shared_ptr<ravolink_session> session(sync_ravolink_session::create(client));
  init_session(session.get(), peer, /*want_udt=*/!by_udt, /*client_came_by_udt=*/by_udt);
  io_service_->post(gim::make_runnable([this, self = shared_from_this(), session] { start_session(session); }));
}
