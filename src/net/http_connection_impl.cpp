#include "net/http_connection_impl.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sstream>
#include <string_view>

#include "net/http_message_decoder.h"
#include "net/http_persistence.h"
#include "net/http_request.h"
#include "net/http_response.h"
#include "net/uri_reference.h"

namespace gim {
namespace {

constexpr int max_redirects = 10;

bool is_accepted_size(int bytes) { return bytes >= 1024 && bytes <= 2 * 1024 * 1024; }

bool is_same_server(const uri& a, const uri& b) {
  return std::string_view(a.get_host()) == b.get_host() && a.get_port() == b.get_port();
}

std::string request_target_of(const uri& target) {
  return std::string(*target.get_path() ? "" : "/") + target.get_path_and_query();
}

/// What "Host" says: a server that builds its links from it must learn the port too, unless it goes without saying.
std::string host_and_port_of(const uri& target) {
  const std::string host = target.get_host();
  const int port = target.get_port();
  return port == default_port_of(target.get_scheme()) || port == 0 ? host : host + ':' + std::to_string(port);
}

bool is_download_header(const char* name) {
  const std::string lower = to_lower(name);
  return lower == "user-agent" || lower == "pragma" || lower == "cookie" || lower == "authorization";
}

/// Null unless the response is a redirect that can be followed.
ref_ptr<uri> redirect_target_of(const url_response& response, const uri& requested) {
  using namespace http_status;
  const int status = response.get_status();
  const bool redirects = (status >= multiple_choices && status <= see_other) || status == temporary_redirect;
  const char* location = response.get_header("Location");
  return redirects && *location ? resolve_reference(requested, location) : nullptr;
}

/// Whether a redirect asks for the same request again, body included; the others ask for a GET without a body, as
/// browsers and curl take them.
bool repeats_request(int status, std::string_view method) {
  using namespace http_status;
  if (status == see_other) return method == "GET" || method == "HEAD";
  if (status == moved_permanently || status == found) return method != "POST";
  return true;
}

bool asks_for_body_again(const url_response& response, std::string_view method) {
  const int status = response.get_status();
  const bool redirects = (status >= http_status::multiple_choices && status <= http_status::see_other) ||
                         status == http_status::temporary_redirect || status == http_status::permanent_redirect;
  return redirects && *response.get_header("Location") && repeats_request(status, method);
}

/// Whether the body of `response`, if it has one, ends where every reader sees it end: at one length, or at the close.
/// A transfer coding is not decoded. The request said HTTP/1.0, which a server answers without one, so a coded body is
/// a fault of the server; and one whose length is also given may be read by either.
bool is_framed_soundly(const url_response& response, bool body_follows) {
  const string_table& headers = *response.get_const_headers();
  if (body_follows && headers.contains("Transfer-Encoding")) return false;
  if (!headers.contains("Content-Length")) return true;
  const auto length = parse_content_length(headers.get("Content-Length", ""));
  return length && *length <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

/// Of a request's head, those that speak of its body.
constexpr const char* body_headers[] = {"Content-Length",   "Transfer-Encoding", "Content-Type",
                                        "Content-Encoding", "Content-Language",  "Content-Location"};

}  // namespace

http_connection_impl::http_connection_impl(io_service* service) : io_service_(service) { reset_client(); }

template <class Event, class... Arguments>
bool http_connection_impl::notify(Event event, Arguments... arguments) {
  // A close and a new request both leave the phase, and no phase comes back before the next receive.
  const phase before = phase_;
  if (listener_) (listener_->*event)(this, arguments...);
  return phase_ == before && !is_released();
}

bool http_connection_impl::request(const char* url, const char* method, const string_table* headers) {
  const ref_ptr<uri> target = parse_uri(url);
  if (!target) return false;
  const ref_ptr<url_request> request = new http_request;
  request->set_method(method);
  request->set_target(request_target_of(*target).c_str());
  // One by one, not as a clone: in the caller's kind of table, "Host" and "Cookie" might not match "host" and "cookie".
  if (headers) detail::for_each_header(*headers, [&](auto name, auto value) { request->set_header(name, value); });
  request->set_header("Host", host_and_port_of(*target).c_str());
  range_.reset();
  return start_exchange(target, request);
}

bool http_connection_impl::download(const char* url, std::int64_t offset, std::int64_t length,
                                    const string_table* headers) {
  const ref_ptr<uri> target = parse_uri(url);
  if (!target || length == 0) return false;
  const ref_ptr<url_request> request = new http_request;
  request->set_protocol(options_->get_protocol());
  apply_request_headers(*request, headers);
  request->set_target(request_target_of(*target).c_str());
  request->set_header("Host", host_and_port_of(*target).c_str());
  const byte_range range{offset, length};
  const std::string range_header = range.header_value();
  if (!range_header.empty()) request->set_header("Range", range_header.c_str());
  range_ = range_header.empty() ? std::nullopt : std::optional(range);
  return start_exchange(target, request);
}

// The version stays 1.0 whatever the options say, which keeps servers from answering in chunks.
void http_connection_impl::apply_request_headers(url_request& request, const string_table* headers) const {
  if (headers) {
    detail::for_each_header(*headers, [&](const char* name, const char* value) {
      if (is_download_header(name)) request.set_header(name, value);
    });
  }
  request.set_header("Host", "");  // takes its place in the order
  request.set_header("Connection", options_->get_keep_alive() ? "keep-alive" : "close");
  request.set_method("GET");
}

bool http_connection_impl::start_exchange(const ref_ptr<uri>& target, const ref_ptr<url_request>& request) {
  if (detail::has_stray_line_break(*request)) return false;
  redirects_ = 0;
  body_sent_ = false;
  send_request(target, request);
  return true;
}

void http_connection_impl::send_request(const ref_ptr<uri>& target, const ref_ptr<url_request>& request) {
  const bool reuse = phase_ == phase::reusable && options_->get_keep_alive() && is_same_server(*target, *target_);
  target_ = target;
  request_ = request;
  content_length_ = unknown_length;
  body_received_ = received_ = 0;
  phase_ = phase::connecting;
  if (reuse) {
    client_->stop();  // we may be inside the old decoder's event: the rest of its block is not for this exchange
    client_->set_decoder(create_decoder());
    client_->handle_open();
  } else {
    reset_client();
    client_->connect(target_->get_host(), static_cast<std::uint16_t>(target_->get_port()));
  }
}

// A client outlives its own events, so this is safe from inside one.
void http_connection_impl::reset_client() {
  if (client_) client_->detach_and_close();
  client_ = new tcp_client(io_service_.get());
  client_->set_listener(this);
  client_->set_decoder(create_decoder());
  client_->set_receive_size(receive_size_);
}

message_decoder* http_connection_impl::create_decoder() { return new http_response_decoder(max_header_size_); }

// After a redirect, a body would follow a request that has none, or come too late for one that has.
bool http_connection_impl::send(const void* data, int size) {
  if (size < 0 || redirects_ > 0 || !(is_busy() || phase_ == phase::reusable) || !client_->send(data, size)) {
    return false;
  }
  body_sent_ = body_sent_ || size > 0;
  return true;
}

bool http_connection_impl::has_request_body() const { return body_sent_ || declared_body_length(*request_) != 0; }

void http_connection_impl::close() {
  phase_ = phase::closed;
  client_->close();
}

void http_connection_impl::detach_and_close() {
  set_listener(nullptr);
  close();
}

void http_connection_impl::set_receive_size(int bytes) {
  if (!is_accepted_size(bytes)) return;
  receive_size_ = bytes;
  client_->set_receive_size(bytes);
}

void http_connection_impl::set_max_header_size(int bytes) {
  if (is_accepted_size(bytes)) max_header_size_ = bytes;
}

void http_connection_impl::on_open(io_session* session) {
  phase_ = phase::awaiting_response;
  const std::string head = printable_to_string(*request_);
  session->send(head.data(), head.size());
}

void http_connection_impl::on_message(io_session* /*session*/, const decoded_message& decoded) {
  const hold self(this);
  if (!decoded.message) {
    handle_body_data(decoded.data, decoded.size);
  } else if (phase_ == phase::awaiting_response) {
    auto* response = static_cast<url_response*>(decoded.message);
    if (has_request_body() && asks_for_body_again(*response, request_->get_method())) {
      close();  // the server would wait for a body that does not come
      notify(&http_connection_listener::on_error, ENOTSUP);
    } else if (const ref_ptr<uri> target = redirect_target_of(*response, *target_)) {
      follow_redirect(response->get_status(), target);
    } else {
      handle_response(response);
    }
  }
}

void http_connection_impl::follow_redirect(int status, const ref_ptr<uri>& target) {
  if (++redirects_ > max_redirects) {
    close();
    notify(&http_connection_listener::on_error, ELOOP);
    return;
  }
  if (!repeats_request(status, request_->get_method())) {
    request_->set_method("GET");
    for (const char* name : body_headers) request_->get_headers()->remove(name);
  }
  if (!is_same_server(*target, *target_)) {
    request_->get_headers()->remove("Authorization");
    request_->get_headers()->remove("Cookie");
  }
  request_->set_target(request_target_of(*target).c_str());
  request_->set_header("Host", host_and_port_of(*target).c_str());
  send_request(target, request_);
}

void http_connection_impl::handle_response(url_response* response) {
  response_ = response;
  const bool body_follows = has_body(*request_, *response);
  if (!is_framed_soundly(*response, body_follows)) {
    close();  // where its body ends, and so where the next response starts, is anybody's guess
    notify(&http_connection_listener::on_error, EPROTO);
    return;
  }
  // A partial body that the close ends is whole only with all that its range promised.
  const auto declared_length = parse_content_length(response->get_header("Content-Length"));
  content_length_ = body_follows ? (declared_length ? static_cast<std::int64_t>(*declared_length)
                                                    : partial_body_length(*response).value_or(unknown_length))
                                 : 0;
  const auto wanted = range_ ? find_range(*response, *range_) : body_window{};
  if (!wanted) {
    close();  // any byte of it would be the wrong one
    notify(&http_connection_listener::on_error, EPROTO);
    return;
  }
  wanted_ = *wanted;
  phase_ = phase::receiving_body;

  const ref_ptr<uri> target = target_;  // its text must outlast a new request by the listener
  if (!notify(&http_connection_listener::on_response, response, target->get_text())) return;
  if (content_length_ == 0) complete();
}

void http_connection_impl::handle_body_data(const std::uint8_t* data, int size) {
  const auto part =
      static_cast<int>(content_length_ < 0 ? size : std::min<std::int64_t>(size, content_length_ - body_received_));
  if (part < 1) {
    GIM_LOG(logger_, error) << "handle_body_data invalid size " << print_body_counters(size, part);
    phase_ = phase::closed;  // more may follow, and would be taken for the next response
  }
  if (phase_ != phase::receiving_body) return;

  // The body from `before` to `body_received_`, and the wanted bytes among them.
  const std::int64_t before = body_received_;
  body_received_ += part;
  const std::int64_t from = std::max(before, wanted_.first);
  const std::int64_t to = std::min(body_received_, wanted_.end);
  if (from < to) {
    received_ += to - from;
    if (!notify(&http_connection_listener::on_data, data + (from - before), static_cast<int>(to - from))) return;
  }

  const bool overlong = part < size;
  if (overlong) {
    GIM_LOG(logger_, error) << "close connection because of error " << print_body_counters(size, part);
    client_->close();
  }
  if (body_received_ >= wanted_.end) {
    const bool body_goes_on = content_length_ < 0 || body_received_ < content_length_;
    if (body_goes_on && !overlong) client_->close();  // the rest of the body is not wanted
    complete();
  } else if (body_received_ == content_length_) {
    complete();
  }
}

void http_connection_impl::complete() {
  // Our own request says "close" only when the options do; the server's answer says what it will do.
  const bool stays_open =
      client_->is_connected() && !has_connection_option(*request_, "close") && keeps_connection(*response_);
  phase_ = stays_open ? phase::reusable : phase::closed;
  notify(&http_connection_listener::on_complete, received_);
}

void http_connection_impl::on_error(io_session* /*session*/, int code) {
  const hold self(this);
  if (phase_ == phase::closed || phase_ == phase::reusable || phase_ == phase::rejecting) {
    phase_ = phase::closed;  // the exchange has had its outcome; a rejected head's second report tells nothing new
  } else if (phase_ == phase::receiving_body && content_length_ < 0 && code == end_of_stream) {
    complete();
  } else {
    phase_ = code == bad_header_block ? phase::rejecting : phase::closed;
    notify(&http_connection_listener::on_error, code);
  }
}

std::string http_connection_impl::print_body_counters(int size, int part) const {
  std::ostringstream text;
  text << values(content_length_, body_received_, size, part);
  return text.str();
}

}  // namespace gim
