#include "net/http_server_impl.h"

#include "net/http_persistence.h"
#include "net/http_response.h"
#include "net/proxy_request_handler.h"
#include "net/tcp_server_impl.h"

namespace gim {

class http_server_impl::not_found_handler final : public url_handler_adapter {
 public:
  // A body that nobody reads ends the connection, and the answer says so. The server drops the body.
  void handle_request(url_session* session, url_request* request) override {
    if (declared_body_length(*request) != 0) session->set_keep_alive(false);
    session->get_response()->set_status(http_status::not_found);
    session->get_response()->set_header("Content-Length", "0");
    if (session->send_header()) session->finish();
  }
  void on_body(url_session* /*session*/, const std::uint8_t* /*data*/, std::size_t /*size*/) override {}
};

class http_server_impl::bad_request_handler final : public url_handler_adapter {
 public:
  // What follows the head could be its body or the next request, depending on whom one asks: the server reads none.
  void handle_request(url_session* session, url_request* /*request*/) override {
    session->set_keep_alive(false);
    session->get_response()->set_status(http_status::bad_request);
    session->get_response()->set_header("Content-Length", "0");
    if (session->send_header()) session->finish();
  }
  void on_body(url_session* /*session*/, const std::uint8_t* /*data*/, std::size_t /*size*/) override {}
};

http_server_impl::http_server_impl(io_service* service)
    : io_service_(service), tcp_server_(new tcp_server_impl(service)) {
  tcp_server_->set_listener(this);
}

// The TCP server may be in an event and outlive us by that much, and its sessions' handlers point at us.
http_server_impl::~http_server_impl() {
  tcp_server_->set_listener(nullptr);
  tcp_server_->stop();
}

bool http_server_impl::on_session_accepted(io_server* /*server*/, io_session* session) {
  const ref_ptr<io_session_handler> handler =
      new proxy_request_handler(this, io_service_.get(), options_.max_requests_per_connection);
  session->set_handler(handler.get());
  session->set_decoder(handler->create_decoder());
  return true;
}

ref_ptr<url_handler> http_server_impl::choose_handler(url_session* session, url_request* request) {
  if (!frames_body_soundly(*request)) return new bad_request_handler;
  const ref_ptr<http_server> self = this;
  url_handler* chosen = listener_->create_handler(this, session, request);
  return chosen ? chosen : new not_found_handler;
}

}  // namespace gim
