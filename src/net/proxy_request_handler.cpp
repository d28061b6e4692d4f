#include "net/proxy_request_handler.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "foundation/clock.h"
#include "net/http_message_decoder.h"
#include "net/http_persistence.h"
#include "net/message_decoder_adapter.h"

namespace gim {
namespace {

/// A client that goes on sending, or keeps its side open without a word, holds no session for ever: as nginx does.
constexpr std::int64_t linger_without_input_ms = 5'000;
constexpr std::int64_t linger_in_all_ms = 30'000;

/// Takes every block and lets it go, and says when one came.
class discarding_decoder final : public message_decoder_adapter {
 public:
  explicit discarding_decoder(std::int64_t* last_input_ms) : last_input_ms_(last_input_ms) {}

  bool feed(const std::uint8_t* /*data*/, int /*size*/) override {
    *last_input_ms_ = monotonic_now_ms();
    return true;
  }
  bool is_stopped() const override { return false; }

 private:
  std::int64_t* last_input_ms_;
};

}  // namespace

template <class Event, class... Arguments>
void http_server_impl::proxy_request_handler::notify(Event event, Arguments... arguments) {
  if (!url_handler_ || !url_session_) return;
  in_application_ = true;
  (url_handler_.get()->*event)(url_session_.get(), arguments...);
  in_application_ = false;
  end_exchange_if_over();
}

http_server_impl::proxy_request_handler::~proxy_request_handler() {
  if (linger_timer_) {
    linger_timer_->reset_listener();
    linger_timer_->stop();
  }
  drop_url_session();
}

message_decoder* http_server_impl::proxy_request_handler::create_decoder() { return new http_request_decoder; }

void http_server_impl::proxy_request_handler::on_message(io_session* session, const decoded_message& decoded) {
  in_decoder_event_ = true;
  if (decoded.message) {
    on_request(session, static_cast<url_request*>(decoded.message));
  } else {
    on_body_data(session, decoded.data, decoded.size);
  }
  in_decoder_event_ = false;
}

void http_server_impl::proxy_request_handler::on_request(io_session* session, url_request* request) {
  request_ = request;
  ++request_count_;
  in_exchange_ = true;
  body_to_come_ = declared_body_length(*request);
  if (body_to_come_ == 0) hold_input(session);
  if (!url_session_) url_session_ = new url_session_impl(session, this);
  url_session_->begin(*request);

  in_application_ = true;
  url_handler_ = server_->choose_handler(url_session_.get(), request);
  in_application_ = false;
  if (url_session_->is_connected()) notify(&url_handler::handle_request, request);
}

// The decoder takes every byte after a request's head for body; those beyond the declared body are the next request's.
void http_server_impl::proxy_request_handler::on_body_data(io_session* session, const std::uint8_t* data,
                                                           std::size_t size) {
  const auto body = static_cast<std::size_t>(std::min<std::uint64_t>(size, body_to_come_));
  if (body_to_come_ != endless_body) body_to_come_ -= body;  // what came of a body without a known end tells none
  if (body_to_come_ == 0) {
    hold_input(session);
    held_input_.insert(held_input_.end(), data + body, data + size);
  }
  if (body > 0) notify(&url_handler::on_body, data, body);
}

void http_server_impl::proxy_request_handler::handle_sent(io_session* /*session*/, std::size_t bytes) {
  notify(&url_handler::on_sent, bytes);
}

void http_server_impl::proxy_request_handler::on_error(io_session* /*session*/, int code) {
  if (closing_) return;  // the client's end, or a failure, after the last answer: nobody is left to hear of it
  in_exchange_ = false;  // a failed exchange has no orderly end, whatever the url handler does now
  notify(&url_handler::on_error, code);
  if (url_session_) url_session_->close();
}

// When nothing is left to write, no `on_sent` will come to end the exchange.
void http_server_impl::proxy_request_handler::on_finished() {
  if (!in_application_) end_exchange_if_over();
}

bool http_server_impl::proxy_request_handler::is_exchange_over() const {
  return in_exchange_ && url_session_ && url_session_->is_finished() && url_session_->is_connected() &&
         url_session_->get_io_session()->send_queue_size() == 0 &&
         // The rest of the body must not be read as the next request, and a close would break the promise of the
         // head, which said that the connection stays.
         (body_to_come_ == 0 || !can_serve_another());
}

// The next request may be among the bytes that the decoder has yet to report, or has to be fed to it: neither can
// happen inside one of its events.
void http_server_impl::proxy_request_handler::end_exchange_if_over() {
  if (!is_exchange_over()) return;
  if (!in_decoder_event_) {
    end_exchange();
  } else if (!std::exchange(end_is_posted_, true)) {
    const ref_ptr<io_session> connection = url_session_->get_io_session();
    io_service_->post(make_runnable([self = ref_ptr<proxy_request_handler>(this), connection] {
      self->end_is_posted_ = false;
      self->end_exchange_if_over();
    }));
  }
}

// Known when the head goes out, whose "Connection" says the outcome. Only what the handler does after that can change
// it.
bool http_server_impl::proxy_request_handler::can_serve_another() const {
  const url_response& response = *url_session_->get_response();
  return url_session_->is_keep_alive() && request_count_ < max_requests_ && body_to_come_ != endless_body &&
         !has_connection_option(response, "close") &&
         // Or the close is the only end that the client can see.
         has_framed_body(*request_, response, url_session_->is_chunked());
}

void http_server_impl::proxy_request_handler::end_exchange() {
  const ref_ptr<io_session> connection = url_session_->get_io_session();
  const ref_ptr<io_session_handler> self = this;
  const ref_ptr<url_handler> ended = url_handler_;
  in_exchange_ = false;

  const bool kept = can_serve_another();
  if (kept) {
    connection->get_decoder()->reset();
  } else {
    close_after_answer(*connection);
    drop_url_session();
  }
  ended->after_sent(url_session_.get());
  if (kept && url_session_ && url_session_->is_connected() && !in_exchange_) serve_held_input(connection.get());
}

// What the client sent and we have not read would make the close a reset, which can take with it the end of the answer
// before the client has read it. So the client sees the end of our stream, and we read and drop what it still sends
// until it closes in turn: then the server session leaves as on any end of a client's stream.
void http_server_impl::proxy_request_handler::close_after_answer(io_session& connection) {
  held_input_.clear();
  holds_input_ = false;
  closing_ = true;
  connection.shutdown_send();
  connection.set_decoder(new discarding_decoder(&last_input_ms_));
  connection.resume();
  connection.start_receive();

  lingering_ = &connection;
  linger_start_ms_ = last_input_ms_ = monotonic_now_ms();
  linger_timer_ = io_service_->create_once_timer();
  linger_timer_->set_listener(this);
  linger_timer_->start(static_cast<int>(linger_without_input_ms));
}

// Input does not move the timer, which only looks at the time of the last when it comes due.
void http_server_impl::proxy_request_handler::on_timer_elapsed(timer* /*source*/) {
  const std::int64_t due = std::min(last_input_ms_ + linger_without_input_ms, linger_start_ms_ + linger_in_all_ms);
  const std::int64_t now = monotonic_now_ms();
  if (now < due) {
    linger_timer_->start(static_cast<int>(due - now));
    return;
  }
  const ref_ptr<io_session_handler> self = this;  // the close lets the session go, and with it us
  lingering_->close();
}

void http_server_impl::proxy_request_handler::hold_input(io_session* session) {
  if (!std::exchange(holds_input_, true)) session->pause();
}

void http_server_impl::proxy_request_handler::serve_held_input(io_session* session) {
  const std::vector<std::uint8_t> input = std::exchange(held_input_, {});
  holds_input_ = false;
  const ref_ptr<message_decoder> decoder = session->get_decoder();
  decoder->feed(input.data(), static_cast<int>(input.size()));
  // Unless those bytes held a whole request, whose exchange now holds the input in turn.
  if (!holds_input_) session->resume();
}

void http_server_impl::proxy_request_handler::drop_url_session() {
  if (url_session_) url_session_->detach();
  url_session_.reset();
}

}  // namespace gim
