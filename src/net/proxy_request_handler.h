#pragma once

#include <cstdint>
#include <vector>

#include "asio/timer.h"
#include "net/http_server_impl.h"
#include "net/url_session_impl.h"

namespace gim {

/// Runs the exchanges of one connection: hands each request to a `url_handler`, and decides what follows its response.
/// Owned by the connection's session.
class http_server_impl::proxy_request_handler final : public object_impl<io_session_handler>,
                                                      public url_session_impl::owner,
                                                      public timer_listener {
 public:
  proxy_request_handler(http_server_impl* server, io_service* service, int max_requests)
      : server_(server), io_service_(service), max_requests_(max_requests) {}
  ~proxy_request_handler() override;

  message_decoder* create_decoder() override;
  void on_message(io_session* session, const decoded_message& decoded) override;
  void on_sent(io_session* session, std::size_t bytes) override { handle_sent(session, bytes); }
  void on_error(io_session* session, int code) override;

 private:
  void on_request(io_session* session, url_request* request);
  void on_body_data(io_session* session, const std::uint8_t* data, std::size_t size);
  void handle_sent(io_session* session, std::size_t bytes);
  void on_finished() override;
  bool would_keep_connection() const override { return can_serve_another(); }

  /// Raises an event on the url handler, and afterwards ends the exchange if it is over.
  template <class Event, class... Arguments>
  void notify(Event event, Arguments... arguments);
  bool is_exchange_over() const;
  void end_exchange_if_over();
  bool can_serve_another() const;
  void end_exchange();
  /// Reads nothing more until the exchange has ended. Then the end of the client's stream cannot cut it short, and
  /// what the client sent after its request is still there to be served.
  void hold_input(io_session* session);
  /// Closes once the client has read the answer, or has let the limits of lingering pass.
  void close_after_answer(io_session& connection);
  void on_timer_elapsed(timer* source) override;
  void serve_held_input(io_session* session);
  void drop_url_session();

  ref_ptr<logger> logger_ = get_logger("proxy_request_handler");
  /// Used only for a request, and the server closes our session before it goes.
  http_server_impl* server_;
  ref_ptr<io_service> io_service_;
  ref_ptr<url_handler> url_handler_;
  ref_ptr<url_session_impl> url_session_;
  ref_ptr<url_request> request_;
  /// How much of the body that the request declared has yet to arrive.
  std::uint64_t body_to_come_ = 0;
  /// What came after the request's body, while the input is held.
  std::vector<std::uint8_t> held_input_;
  int request_count_ = 0;
  int max_requests_;
  bool in_exchange_ = false;
  bool holds_input_ = false;
  bool in_decoder_event_ = false;
  bool end_is_posted_ = false;
  bool closing_ = false;
  /// While the application runs, the end of an exchange waits for its return.
  bool in_application_ = false;
  /// Null until the close after the last answer; the session that owns us outlives it.
  io_session* lingering_ = nullptr;
  ref_ptr<timer> linger_timer_;
  std::int64_t linger_start_ms_ = 0;
  std::int64_t last_input_ms_ = 0;
};

}  // namespace gim
