#include "udt/udt_socket_impl.h"

#include <algorithm>
#include <cerrno>

#include "udt/udt_sequence.h"

namespace {

constexpr int tick_ms = 200;
// The two limits count the time for which the engine ran, so that a standstill of our own is none of the peer's doing.
constexpr std::chrono::seconds connect_limit{3};
constexpr std::chrono::seconds silence_limit{30};
/// Every kind of peer answers an ACK, so it serves both ends as a sign of life.
constexpr int keep_alive_ticks = 5000 / tick_ms;
/// After a standstill long enough for the peer to give up on us, an end that the loop finds this soon was sent while we
/// stood still, and waited in the system behind the data: it is the peer's word that it gave up. The system holds at
/// most the channel's 4 MiB of datagrams, which the loop takes in well under a second even while every other
/// connection catches up; a peer that ends in earnest so soon after we are back gets a cut in place of a finish.
constexpr std::chrono::seconds doubtful_end_window{5};
/// A longer round trip merely costs repeated ACKs, whereas every stranger who never answers fills a whole history.
constexpr std::uint32_t max_ack_history = 3000 / tick_ms;

/// Nothing answers a shutdown, so there is no telling whether it was lost.
constexpr int shutdown_copies = 3;
constexpr std::int32_t advertised_link_capacity = 1000;
constexpr int max_sequence_draws = 100;
constexpr std::size_t max_delivery_size = 1024 * 1024;

}  // namespace

udt_socket_impl::udt_socket_impl(udt_service_link service, udt_clock clock, int socket_id)
    : service_(std::move(service)),
      clock_(std::move(clock)),
      socket_id_(socket_id),
      run_time_(std::chrono::milliseconds(tick_ms)) {
  const auto maker = service_.lock();
  state_.initial_sequence_number = maker->draw_initial_sequence();
  timer_.attach(maker->get_io_service()->create_periodic_timer(), [this] { on_timer(); });
}

// Calls `event` later, if there is a listener then. The task holds neither the service nor the loop, so one that
// never runs keeps no port open and goes away with the loop.
template <class Event>
void udt_socket_impl::post_event(Event event) {
  const auto service = service_.lock();
  if (!service) return;
  service->get_io_service()->post(
      gim::make_runnable([self = shared_from_this(), connect_count = connect_count_, event = std::move(event)] {
        if (self->listener_ && self->connect_count_ == connect_count) event();
      }));
}

bool udt_socket_impl::bind_port(std::uint16_t port) {
  const auto service = service_.lock();
  channel_ = service ? service->get_channel(port, nullptr) : nullptr;
  return channel_ != nullptr;
}

bool udt_socket_impl::connect(const gim::socket_address& address) {
  const auto self = shared_from_this();
  hang_up();
  say_all_goodbyes();

  const auto service = service_.lock();
  const auto peer = gim::inet_socket_address::from(address);
  if (!service || !peer || !is_open() || !service->add_socket(this)) {
    post_event([this] { listener_->on_socket_connect_failed(this, ETIMEDOUT); });
    return false;
  }

  avoid_taken_initial_sequence(*service);
  phase_ = phase::connecting;
  state_.peer_address = *peer;
  second_request_.reset();
  run_time_.restart(clock_());
  connect_began_ = run_time_.at(clock_());
  timer_->start(tick_ms);
  send_connect_handshake();
  return true;
}

// The peer could join this connection to another of ours that starts at the same number.
void udt_socket_impl::avoid_taken_initial_sequence(inner_udt_service& service) {
  for (int draw = 0; draw < max_sequence_draws; ++draw) {
    if (!service.is_initial_sequence_taken(this, state_.initial_sequence_number)) return;
    state_.initial_sequence_number = service.draw_initial_sequence();
  }
}

void udt_socket_impl::send_connect_handshake() {
  if (second_request_) {
    send_control(udt_control_type::handshake, nullptr, &*second_request_);  // no peer id yet: it goes to the acceptor
  } else if (channel_) {
    channel_->connect(this, state_.peer_address);
  }
}

void udt_socket_impl::answer_handshake(gim::data_input_stream& body) {
  // A connected socket answers no handshake: a late copy of the acceptor's reply needs none, and a peer that missed the
  // reply asks the acceptor again, as it does not know this socket's id. An answer could be answered in turn by another
  // socket, and so on without end.
  if (is_connected()) return;
  udt_handshake received;
  if (!received.read(body)) return;
  // The acceptor's replies state the size it agreed to, which is what it drops larger packets by.
  const auto segment_size = udt_socket_state::agree_segment_size(received.max_segment_size);
  if (!segment_size) return;
  if (received.request_type < 0) return complete_connect(received.socket_id, *segment_size);

  const bool is_cookie_reply = received.request_type == udt_handshake::request;
  const std::int32_t request_type = is_cookie_reply ? udt_handshake::response : udt_handshake::second_response;
  second_request_ = state_.handshake(socket_id_, request_type, received.syn_cookie);
  send_connect_handshake();
}

void udt_socket_impl::complete_connect(std::int32_t peer_socket_id, std::int32_t segment_size) {
  state_.peer_socket_id = peer_socket_id;
  state_.max_segment_size = segment_size;
  connect_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(run_time_.at(clock_()) - connect_began_);
  start_connection();
  if (listener_) listener_->on_socket_connect(this);
}

bool udt_socket_impl::attach(udt_channel* channel, const gim::inet_socket_address& peer,
                             const udt_control_packet_header& /*header*/, const udt_handshake& request) {
  const auto segment_size = udt_socket_state::agree_segment_size(request.max_segment_size);
  if (!segment_size) return false;  // the acceptor makes no socket for such a request
  state_.max_segment_size = *segment_size;
  channel_ = channel;
  state_.peer_address = peer;
  state_.peer_socket_id = request.socket_id;
  state_.initial_sequence_number = udt_sequence::wrap(request.initial_sequence_number);
  run_time_.restart(clock_());
  return start_connection();
}

bool udt_socket_impl::start_connection() {
  phase_ = phase::connected;
  state_.start_time = clock_();
  state_.next_send_sequence = state_.next_expected_sequence = state_.initial_sequence_number;
  state_.confirmed_ack_mark.reset();
  state_.ack_number = 0;
  state_.ack_history.clear();
  last_ack_sequence_ = sent_by_peer_end_ = state_.next_expected_sequence;
  arrival_rate_ = {};
  heard_at_ = run_time_.at(clock_());
  ticks_since_ack_ = 0;
  return timer_->start(tick_ms);
}

void udt_socket_impl::close() {
  const auto self = shared_from_this();
  hang_up();
  if (!service_.lock()) say_all_goodbyes();
  channel_.reset();
}

void udt_socket_impl::detach_and_close() {
  reset_listener();
  close();
}

// The end that this side chose. The listener hears nothing more of this connection.
void udt_socket_impl::hang_up() {
  if (is_connected()) {
    // What arrived since the last tick is acknowledged first: a peer takes what an end leaves unacknowledged for
    // dropped.
    if (last_ack_sequence_ != state_.next_expected_sequence) send_ack();
    farewell_ = farewell{channel_, state_.peer_address, state_.peer_socket_id, shutdown_copies};
    say_goodbye();  // and once on each of the next ticks
  }
  ++connect_count_;
  receive_pending_ = false;
  // All of it: a delivery on its way has taken its part already, and the rest would reach a later reader after a gap.
  receive_queue_.clear();
  unreported_end_.reset();
  become_idle();
}

void udt_socket_impl::say_goodbye() {
  const udt_control_packet_header header(udt_control_type::shutdown, farewell_->peer_socket_id);
  farewell_->channel->send_control(farewell_->peer_address, header, nullptr);
  if (--farewell_->copies_left == 0) farewell_.reset();
}

// For when the timer is wanted for another connection, or no tick will come.
void udt_socket_impl::say_all_goodbyes() {
  while (farewell_) say_goodbye();
  let_go();
}

// The end that the peer brought about.
void udt_socket_impl::lose_connection(int error) {
  const bool was_sending = is_sending();
  become_idle();
  unreported_end_ = error;
  serve_receive();
  if (was_sending && listener_) listener_->on_socket_sent(this, 0);
}

// The service's reference goes here, so the caller must hold one.
void udt_socket_impl::become_idle() {
  const auto service = service_.lock();
  // With the old number, the peer could take the next connect for a repetition of this one. Without the service,
  // there is no next connect.
  if (phase_ != phase::idle && service) state_.initial_sequence_number = service->draw_initial_sequence();
  phase_ = phase::idle;
  state_.peer_address = {};
  state_.peer_socket_id = no_id;
  state_.max_segment_size = udt_socket_state::largest_segment_size;  // what the next connect asks for
  sender_.clear();
  if (!farewell_) return let_go();
  if (service) service->unroute_socket(this);
}

void udt_socket_impl::let_go() {
  timer_->stop();
  if (const auto service = service_.lock()) service->remove_socket(this);
}

void udt_socket_impl::on_timer() {
  const auto self = shared_from_this();
  // Each made-up tick would repeat the last one's work at once, and copies of the shutdown would go back to back.
  if (!run_time_.on_tick(clock_())) return;
  if (farewell_) {
    say_goodbye();
    if (!farewell_) let_go();
    return;
  }
  if (is_connected()) {
    on_connected_tick();
  } else {
    on_connecting_tick();
  }
}

void udt_socket_impl::on_connecting_tick() {
  if (run_time_.at(clock_()) - connect_began_ < connect_limit) return send_connect_handshake();
  become_idle();
  if (listener_) listener_->on_socket_connect_failed(this, ETIMEDOUT);
}

void udt_socket_impl::on_connected_tick() {
  if (run_time_.at(clock_()) - heard_at_ > silence_limit) return lose_connection(ETIMEDOUT);
  ++ticks_since_ack_;
  if (state_.confirmed_ack_mark != state_.next_expected_sequence || ticks_since_ack_ >= keep_alive_ticks) send_ack();
  sender_.resend_all();
}

bool udt_socket_impl::send_control(std::uint8_t type, const int* additional_info, const gim::serializable* body) {
  const udt_control_packet_header header(type, state_.peer_socket_id, additional_info ? *additional_info : 0);
  return channel_ && channel_->send_control(state_.peer_address, header, body);
}

bool udt_socket_impl::send_data(const udt_data_packet_header& header, const void* payload, std::size_t size) {
  return channel_ && channel_->send_data(state_.peer_address, header, payload, size);
}

bool udt_socket_impl::resend_packet(const udt_data_packet& packet) {
  return send_data(packet.header, packet.payload->data_const(), packet.payload->size());
}

void udt_socket_impl::on_control_packet(const udt_control_packet_header& header, const std::uint8_t* body,
                                        std::size_t size, const gim::inet_socket_address& from) {
  if (phase_ == phase::idle || from != state_.peer_address) return;
  run_time_.on_arrival(clock_());
  gim::memory_data_input_stream in(body, size);
  if (header.type == udt_control_type::handshake) return answer_handshake(in);
  if (!is_connected()) return;
  // A sign of life. A handshake is none: it takes no part in the connection, so anyone may send one in the peer's name.
  heard_at_ = run_time_.at(clock_());

  switch (header.type) {
    case udt_control_type::ack:
      return on_ack(header, in);
    case udt_control_type::ack2:
      return on_ack2(header);
    case udt_control_type::shutdown:
      return lose_connection(is_finish() ? gim::end_of_stream : ECONNRESET);
    default:
      // That goes for a NAK too. The tick resends without being asked, and one datagram can list 370000 losses.
      return;
  }
}

// Whether the peer's end finishes the stream rather than cutting it: not when it leaves bytes of ours unacknowledged,
// which it has then dropped, nor when a packet of its own that we dropped has not come again, nor when it may be the
// peer's word that it gave up on us while we stood still.
bool udt_socket_impl::is_finish() const {
  return !is_sending() && sent_by_peer_end_ == state_.next_expected_sequence &&
         !run_time_.stood_still_within(doubtful_end_window, clock_());
}

void udt_socket_impl::send_ack() {
  udt_ack_info ack;
  ack.ack_sequence_number = state_.next_expected_sequence;
  ack.rtt = state_.rtt;
  ack.rtt_variance = state_.rtt_variance;
  ack.available_buffer = udt_receive_queue::max_packets;
  ack.receive_rate = arrival_rate_.packets_per_second();
  ack.link_capacity = advertised_link_capacity;

  const int number = static_cast<int>(++state_.ack_number);
  send_control(udt_control_type::ack, &number, &ack);
  state_.ack_history[state_.ack_number] = ack.ack_sequence_number;
  last_ack_sequence_ = ack.ack_sequence_number;
  state_.ack_history.erase(state_.ack_number - max_ack_history);
  ticks_since_ack_ = 0;
}

void udt_socket_impl::on_ack(const udt_control_packet_header& header, gim::data_input_stream& body) {
  udt_ack_info ack;
  if (!ack.read(body)) return;
  const std::size_t released_bytes = sender_.on_ack(header, ack);
  if (released_bytes != 0 && listener_) listener_->on_socket_sent(this, released_bytes);
}

void udt_socket_impl::on_ack2(const udt_control_packet_header& header) {
  const auto answered = state_.ack_history.extract(header.additional_info);
  if (!answered) return;
  std::optional<std::int32_t>& mark = state_.confirmed_ack_mark;
  if (!mark || udt_sequence::precedes(*mark, answered.mapped())) mark = answered.mapped();
}

void udt_socket_impl::on_data_packet(const udt_data_packet_header& header, const std::uint8_t* payload,
                                     std::size_t size, const gim::inet_socket_address& from) {
  if (!is_connected() || from != state_.peer_address) return;
  run_time_.on_arrival(clock_());
  heard_at_ = run_time_.at(clock_());
  // Whatever is dropped below, the peer has sent it. A late copy of what came lies behind the next packet expected.
  const std::int32_t packet_end = udt_sequence::next(header.sequence_number);
  if (udt_sequence::precedes(sent_by_peer_end_, packet_end)) sent_by_peer_end_ = packet_end;
  // No peer that keeps to the segment size sends more, and a queue of such packets would hold twice what it should.
  if (size > state_.max_payload_size()) return;
  arrival_rate_.on_arrival(clock_());
  // What is dropped here stays unacknowledged, and so comes again.
  if (header.sequence_number != state_.next_expected_sequence || !receive_queue_.push(header, payload, size)) return;
  state_.next_expected_sequence = udt_sequence::next(state_.next_expected_sequence);
  serve_receive();
}

void udt_socket_impl::receive(std::size_t max_size) {
  if (receive_pending_) return;
  receive_pending_ = true;
  requested_bytes_ = max_size;
  serve_receive();
}

void udt_socket_impl::serve_receive() {
  if (!receive_pending_) return;
  if (receive_queue_.queued_bytes() != 0) {
    receive_pending_ = false;
    deliver();
  } else if (const auto error = std::exchange(unreported_end_, std::nullopt)) {
    receive_pending_ = false;
    post_event([this, error] { listener_->on_socket_error(this, *error); });
  }
}

void udt_socket_impl::deliver() {
  const std::size_t size = std::min({receive_queue_.queued_bytes(), requested_bytes_, max_delivery_size});
  const auto bytes = std::make_shared<gim::byte_buffer>(size);
  receive_queue_.take(bytes->data(), size);
  post_event([this, bytes] { deliver_to_listener(*bytes); });
}

void udt_socket_impl::deliver_to_listener(const gim::byte_buffer& bytes) {
  listener_->on_socket_receive(this, bytes.data(), bytes.size());
}
