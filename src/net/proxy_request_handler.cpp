#include "net/proxy_request_handler.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "net/http_message_decoder.h"
#include "net/http_persistence.h"

namespace gim {
namespace {

/// The length of a body whose end we cannot tell, so that it never counts as having arrived.
constexpr std::uint64_t endless = std::numeric_limits<std::uint64_t>::max();

std::uint64_t declared_body_length(const string_table& headers) {
  if (headers.contains("Transfer-Encoding")) return endless;
  const std::string_view text = headers.get("Content-Length", "0");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  return error == std::errc() && end == text.data() + text.size() ? length : endless;
}

}  // namespace

template <class Event, class... Arguments>
void http_server_impl::proxy_request_handler::notify(Event event, Arguments... arguments) {
  if (!url_handler_ || !url_session_) return;
  in_application_ = true;
  (url_handler_.get()->*event)(url_session_.get(), arguments...);
  in_application_ = false;
  if (is_exchange_over()) end_exchange();
}

message_decoder* http_server_impl::proxy_request_handler::create_decoder() { return new http_request_decoder; }

void http_server_impl::proxy_request_handler::on_message(io_session* session, const decoded_message& decoded) {
  if (decoded.message) {
    on_request(session, static_cast<url_request*>(decoded.message));
  } else {
    on_body_data(session, decoded.data, decoded.size);
  }
}

void http_server_impl::proxy_request_handler::on_request(io_session* session, url_request* request) {
  request_ = request;
  ++request_count_;
  in_exchange_ = true;
  body_to_come_ = declared_body_length(*request->get_const_headers());
  if (!url_session_) url_session_ = new url_session_impl(session, this);
  url_session_->begin(*request);

  in_application_ = true;
  url_handler_ = server_->choose_handler(url_session_.get(), request);
  in_application_ = false;
  if (url_session_->is_connected()) notify(&url_handler::handle_request, request);
}

void http_server_impl::proxy_request_handler::on_body_data(io_session* /*session*/, const std::uint8_t* data,
                                                           std::size_t size) {
  body_to_come_ -= std::min<std::uint64_t>(size, body_to_come_);
  notify(&url_handler::on_body, data, size);
}

void http_server_impl::proxy_request_handler::handle_sent(io_session* /*session*/, std::size_t bytes) {
  notify(&url_handler::on_sent, bytes);
}

void http_server_impl::proxy_request_handler::on_error(io_session* /*session*/, int code) {
  in_exchange_ = false;  // a failed exchange has no orderly end, whatever the url handler does now
  notify(&url_handler::on_error, code);
  if (url_session_) url_session_->close();
}

// When nothing is left to write, no `on_sent` will come to end the exchange.
void http_server_impl::proxy_request_handler::on_finished() {
  if (!in_application_ && is_exchange_over()) end_exchange();
}

bool http_server_impl::proxy_request_handler::is_exchange_over() const {
  return in_exchange_ && url_session_->is_finished() && url_session_->is_connected() &&
         url_session_->get_io_session()->send_queue_size() == 0;
}

bool http_server_impl::proxy_request_handler::can_serve_another() const {
  const url_response& response = *url_session_->get_response();
  return url_session_->is_keep_alive() && request_count_ < max_requests_ &&
         // The rest of a body must not be read as the next request.
         body_to_come_ == 0 &&
         // Or the close is the only end that the client can see.
         has_framed_body(*request_, response, url_session_->is_chunked());
}

void http_server_impl::proxy_request_handler::end_exchange() {
  const ref_ptr<io_session> connection = url_session_->get_io_session();
  const ref_ptr<io_session_handler> self = this;
  in_exchange_ = false;

  if (can_serve_another()) {
    connection->get_decoder()->reset();
  } else {
    connection->close();
    drop_url_session();
  }
  url_handler_->after_sent(url_session_.get());
}

void http_server_impl::proxy_request_handler::drop_url_session() {
  if (url_session_) url_session_->detach();
  url_session_.reset();
}

}  // namespace gim
