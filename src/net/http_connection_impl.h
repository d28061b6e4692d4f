#pragma once

#include <optional>
#include <string>

#include "net/byte_range.h"
#include "net/http_connection.h"
#include "net/http_connection_options_impl.h"
#include "net/self_holding.h"
#include "net/simple_uri.h"
#include "net/tcp_client.h"

namespace gim {

class http_connection_impl final : public object_impl<http_connection>,
                                   public io_session_listener,
                                   public self_holding<http_connection_impl> {
 public:
  explicit http_connection_impl(io_service* service);
  ~http_connection_impl() override { client_->detach_and_close(); }

  bool request(const char* url, const char* method, const string_table* headers) override;
  bool send(const void* data, int size) override;
  bool download(const char* url, std::int64_t offset, std::int64_t length, const string_table* headers) override;
  void set_listener(http_connection_listener* listener) override { listener_ = listener; }
  http_connection_listener* get_listener() const override { return listener_; }
  http_connection_options* get_options() override { return options_.get(); }
  const http_connection_options* get_const_options() const override { return options_.get(); }
  bool is_busy() const override { return phase_ == phase::awaiting_response || phase_ == phase::receiving_body; }
  void close() override;
  void pause() override { client_->pause(); }
  void resume() override { client_->resume(); }
  void detach_and_close() override;
  void set_receive_size(int bytes) override;
  void set_max_header_size(int bytes) override;

 private:
  enum class phase {
    /// No exchange, and no connection that could carry one.
    closed,
    connecting,
    awaiting_response,
    receiving_body,
    /// The response does not parse, and the decoder's second report, which the listener does not hear, is to come.
    rejecting,
    /// The exchange has ended cleanly, and its connection can carry the next.
    reusable,
  };

  static constexpr std::int64_t unknown_length = -1;

  void on_open(io_session* session) override;
  void on_error(io_session* session, int code) override;
  void on_message(io_session* session, const decoded_message& decoded) override;
  message_decoder* create_decoder() override;

  void reset_client();
  void apply_request_headers(url_request& request, const string_table* headers) const;
  bool start_exchange(const ref_ptr<uri>& target, const ref_ptr<url_request>& request);
  void send_request(const ref_ptr<uri>& target, const ref_ptr<url_request>& request);
  void follow_redirect(int status, const ref_ptr<uri>& target);
  /// Whether the request under way declares a body, or the caller has sent one.
  bool has_request_body() const;
  void handle_response(url_response* response);
  void handle_body_data(const std::uint8_t* data, int size);
  void complete();
  std::string print_body_counters(int size, int part) const;

  /// Raises an event, and returns whether the exchange is still wanted after it. The caller holds the connection.
  template <class Event, class... Arguments>
  bool notify(Event event, Arguments... arguments);

  ref_ptr<logger> logger_ = get_logger("http_connection");
  ref_ptr<io_service> io_service_;
  ref_ptr<tcp_client> client_;
  ref_ptr<uri> target_ = new simple_uri;
  ref_ptr<url_request> request_;
  ref_ptr<url_response> response_;
  /// What a download asks for, when it is not the whole entity.
  std::optional<byte_range> range_;
  std::int64_t content_length_ = unknown_length;
  /// Bytes of the response's body so far.
  std::int64_t body_received_ = 0;
  body_window wanted_;
  /// Bytes handed to the listener.
  std::int64_t received_ = 0;
  http_connection_listener* listener_ = nullptr;
  phase phase_ = phase::closed;
  int redirects_ = 0;
  bool body_sent_ = false;
  ref_ptr<http_connection_options> options_ = new http_connection_options_impl;
  int receive_size_ = 8192;
  int max_header_size_ = 9216;
};

}  // namespace gim
