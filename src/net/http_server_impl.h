/*
 * Puts HTTP on top of a TCP server: a session that `tcp_server_` accepts gets its own
 * `proxy_request_handler`, which calls `choose_handler` once a request's head has arrived. The
 * listener is asked for a url handler there, but not for a request whose body framing is unsound.
 * Starting, stopping and counting sessions go straight to the TCP server.
 */
#pragma once

#include "asio/io_service.h"
#include "net/http_server.h"
#include "net/tcp_server.h"

namespace gim {

struct http_server_options_impl {
  int max_requests_per_connection = 100;
};

class http_server_impl final : public object_impl<http_server>, public io_server_listener, public http_server_listener {
 public:
  explicit http_server_impl(io_service* service);
  ~http_server_impl() override;

  void set_listener(http_server_listener* listener) override { listener_ = listener ? listener : this; }
  bool start(std::uint16_t port) override { return tcp_server_->start(port); }
  void stop() override { tcp_server_->stop(); }
  void set_reuse_address(bool reuse) override { tcp_server_->set_reuse_address(reuse); }
  int get_session_count() const override { return tcp_server_->get_session_count(); }

 private:
  class proxy_request_handler;
  class not_found_handler;
  class bad_request_handler;

  bool on_session_accepted(io_server* server, io_session* session) override;
  url_handler* create_handler(http_server* /*server*/, url_session* /*session*/, url_request* /*request*/) override {
    return nullptr;
  }

  /// The listener's handler, or else one that answers 404.
  ref_ptr<url_handler> choose_handler(url_session* session, url_request* request);

  ref_ptr<io_service> io_service_;
  ref_ptr<tcp_server> tcp_server_;
  http_server_options_impl options_;
  // The server is its own default listener: its `create_handler` returns null, which becomes a
  // 404, so `choose_handler` needs no null check.
  http_server_listener* listener_ = this;
};

}  // namespace gim
