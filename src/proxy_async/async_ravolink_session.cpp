#include "proxy_async/async_ravolink_session.h"

#include "udt/udt_socket.h"

namespace {

/// For the request up to its user id's NUL: a SOCKS4a host name after it has a limit of its own.
constexpr std::size_t max_incomplete_request = 64;

const std::uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

bool async_ravolink_session::leg::has_room() const {
  return send_failed || socket->send_queue_size() < socket->get_max_send_queue();
}

delivery async_ravolink_session::leg::finish_sending() {
  // Its connection is gone with what it did not send.
  if (send_failed) return delivery::lost;
  // A UDT socket is sending until the peer has acknowledged; a TCP socket only until the system has taken over.
  if (socket->is_sending()) return delivery::pending;
  if (is_udt) return delivery::delivered;
  if (!end_requested) {
    end_requested = true;
    // With nothing queued, the socket ends the stream at once, so that it knows how to read the end of the peer's;
    // on a connection that broke first no end goes out, though the system may show nothing waiting.
    end_lost = !socket->shutdown_send();
  }
  return end_lost ? delivery::lost : delivery_of_end(socket->native_handle());
}

bool async_ravolink_session::leg::has_delivered(std::size_t buffer_size) {
  if (send_failed || is_udt) return true;  // UDT has one kind of end, which would only come later
  // Queued buffers are counted as full ones: what the system takes from them stays waiting, but counted exactly.
  const std::int64_t queued = static_cast<std::int64_t>(socket->send_queue_size()) * buffer_size;
  return cut_watch.is_over(queued + unacknowledged_bytes(socket->native_handle()));
}

void async_ravolink_session::leg::close() {
  if (socket) socket->detach_and_close();
  *this = {};
}

void async_ravolink_session::leg::abort() {
  if (socket) {
    socket->reset_listener();
    socket->abort();
  }
  *this = {};
}

async_ravolink_session::async_ravolink_session(gim::tcp_socket* client, udt_service* service) : udt_service_(service) {
  logger_ = gim::get_logger("async_ravolink_session");
  client_.socket = client;
  client->set_listener(this);
}

async_ravolink_session::~async_ravolink_session() {
  // A session that goes before it has ended its legs has not earned an end in good order.
  client_.abort();
  target_.abort();
}

void async_ravolink_session::on_init() {
  client_.is_udt = client_came_by_udt_;
  if (!client_.is_udt) arm_tcp_leg(client_.socket->native_handle());
}

void async_ravolink_session::start() {
  handle_event([] {});
}

void async_ravolink_session::close() {
  GIM_LOG(logger_, event) << "close";
  client_.abort();
  target_.abort();
  connected_ = false;
}

void async_ravolink_session::cleanup() { GIM_LOG(logger_, event) << "cleanup"; }

void async_ravolink_session::on_timer(int /*tick*/) {
  // No event says when the system has delivered the last bytes of a TCP leg.
  if (end_code_) handle_event([] {});
}

void async_ravolink_session::handle_error(int code) {
  GIM_LOG(logger_, error) << "handle_error " << code;
  if (!end_code_) end_code_ = code;
  if (code == gim::end_of_stream) return;
  client_.abort();
  target_.abort();
}

template <class Step>
void async_ravolink_session::handle_event(Step step) {
  if (!client_.socket && !target_.socket) return;
  try {
    step();
    if (end_code_) end_what_is_delivered();
    renew_receive(client_, target_);
    renew_receive(target_, client_);
  } catch (const std::exception&) {
    handle_error(out_of_resources);
  }
  if (client_.socket || target_.socket) return;
  close();
  listener_->on_session_finished(this, *end_code_);
}

void async_ravolink_session::renew_receive(leg& from, const leg& to) {
  if (!from.socket || from.awaiting_bytes) return;
  const bool reading_request = !to.socket;
  if (passes_on(to) && !reading_request && !(relay_ready_ && to.has_room())) return;
  from.awaiting_bytes = true;
  from.socket->receive(config_->usable_receive_buffer_size());
}

void async_ravolink_session::end_what_is_delivered() {
  // A leg that waits for the other's drain comes second, so that it sees a drain of this very call.
  for (const bool waiting : {false, true}) {
    for (leg* side : {&client_, &target_}) {
      if (!side->socket || side->awaits_drain != waiting) continue;
      if (*end_code_ != gim::end_of_stream) {
        if (side->has_delivered(config_->usable_receive_buffer_size())) side->abort();
        continue;
      }
      switch (may_end_in_good_order(*side)) {
        case delivery::pending:
          break;
        case delivery::delivered:
          side->close();
          break;
        case delivery::lost:
          handle_cut(*side, ECONNRESET);  // and the other leg, seen after it, is cut in turn
          break;
      }
    }
  }
}

delivery async_ravolink_session::may_end_in_good_order(leg& side) {
  const leg& other = other_than(side);
  if (side.awaits_drain) return other.socket ? delivery::pending : side.finish_sending();
  if (!other.awaits_drain || !side.is_udt) return side.finish_sending();
  // Only the far relay's acknowledgement drains the queue: a connection that has gone dropped it, and its end, which
  // comes after the bytes that it brought, decides. Nor may a close drop what the far relay was told had arrived, so
  // it waits for a receive that finds nothing.
  if (!side.socket->is_connected() || !side.socket->is_receiving()) return delivery::pending;
  return side.finish_sending();
}

void async_ravolink_session::on_socket_receive(gim::tcp_socket* socket, const std::uint8_t* data, std::size_t size) {
  handle_event([&] {
    leg& from = leg_of(socket);
    from.awaiting_bytes = false;
    leg& to = other_than(from);
    if (!passes_on(to)) return;
    if (!relay_ready_) return handle_handshake_data(data, size);
    forward(to, data, size);
  });
}

void async_ravolink_session::handle_handshake_data(const std::uint8_t* data, std::size_t size) {
  pending_bytes_.append(data, data + size);
  const request_reading reading = parse_request(bytes_of(pending_bytes_), pending_bytes_.size());
  if (reading.stage == request_stage::whole) {
    pending_bytes_.erase(0, reading.payload_start);
    connect_to_proxy_target();
  } else if (reading.stage == request_stage::refused ||
             (reading.stage == request_stage::user_id && pending_bytes_.size() > max_incomplete_request)) {
    handle_error(protocol_error);
  }
}

bool async_ravolink_session::forward(leg& to, const std::uint8_t* data, std::size_t size) {
  if (!to.socket || to.send_failed) return false;  // cut, or gone
  if (to.socket->send(data, size)) return true;
  // A connection that has ended may still hold bytes for us, and reports its end after them. One that lives on has a
  // gap now, so it must carry nothing more.
  to.send_failed = true;
  if (to.socket->is_connected()) handle_error(protocol_error);
  return false;
}

bool async_ravolink_session::connect() {
  GIM_LOG(logger_, event) << "connect to " << proxy_target_address_;
  target_.is_udt = want_udt_;
  target_.socket = target_.is_udt ? udt_service_->create_socket() : io_service_->create_tcp_socket();
  if (target_.is_udt) target_.socket->bind_port(config_->udt_port);
  target_.socket->set_listener(this);
  connect_start_ms_ = monotonic_now_ms();
  target_.socket->connect(proxy_target_address_);
  return true;
}

void async_ravolink_session::on_socket_connect(gim::tcp_socket* /*socket*/) {
  handle_event([this] {
    if (!target_.is_udt) arm_tcp_leg(target_.socket->native_handle());
    if (!is_slow_udt_connect(connect_time_ms())) {
      if (may_connect_to_proxy_target()) begin_relay();
      return;
    }
    target_.close();
    fall_back_to_tcp(/*blacklist_peer=*/true);
  });
}

// The engine's own UDT connect leaves out a time in which this process stood still, which says nothing of the peer.
std::int64_t async_ravolink_session::connect_time_ms() const {
  if (!target_.is_udt) return monotonic_now_ms() - connect_start_ms_;
  return static_cast<const udt_socket&>(*target_.socket).connect_time().count();
}

void async_ravolink_session::on_socket_connect_failed(gim::tcp_socket* /*socket*/, int error) {
  handle_event([&] {
    log_failed_connect();
    target_.close();
    if (!want_udt_) return handle_error(error);
    fall_back_to_tcp(/*blacklist_peer=*/true);
  });
}

void async_ravolink_session::begin_relay() {
  if (connected_by_udt_) {
    // The peer answers the request, and its reply reaches the client like any other bytes.
    const int size = write_request(request_buffer_);
    const bool sent = forward(target_, request_buffer_.data(), size);
    GIM_LOG(logger_, info) << "connect_to_proxy_target send udt socks4 request " << gim::values(sent, 0);
  } else {
    const int size = write_grant(reply_buffer_);
    const bool sent = forward(client_, reply_buffer_.data(), size);
    GIM_LOG(logger_, info) << "send udt socks4 repsonse " << gim::values(sent, 0);
  }
  const std::string early_bytes = std::move(pending_bytes_);
  if (!early_bytes.empty()) forward(target_, bytes_of(early_bytes), early_bytes.size());
  relay_ready_ = true;
  connected_ms_ = monotonic_now_ms();
  connected_ = true;
}

void async_ravolink_session::on_socket_error(gim::tcp_socket* socket, int error) {
  handle_event([&] {
    leg& from = leg_of(socket);
    if (error != gim::end_of_stream) return handle_cut(from, error);
    const leg& other = other_than(from);
    if (other.awaits_drain) {
      // A UDT connection ends in good order only once the far relay has acknowledged every byte, which drains it,
      // unless the other leg's bytes came after its end and were dropped. A TCP connection's end says nothing of ours:
      // its own drain decides.
      if (from.send_failed) return handle_cut(from, ECONNRESET);
      if (from.is_udt) from.close();
    } else if (!end_code_) {
      // Not so the second leg to end otherwise: it may only have stopped sending, and still want what is queued for it.
      // Its own end is answered once the other leg has delivered.
      if (relay_ready_ && !from.is_udt && other.socket) {
        from.awaits_drain = true;
      } else {
        from.close();
      }
    }
    handle_error(error);
  });
}

void async_ravolink_session::handle_cut(leg& from, int error) {
  GIM_LOG(logger_, error) << "handle_error " << error;
  // A cut outweighs an orderly end of the other leg, whose peer must not take what it still gets for a finish.
  if (!end_code_ || *end_code_ == gim::end_of_stream) end_code_ = error;
  from.abort();
}

void async_ravolink_session::on_socket_sent(gim::tcp_socket* /*socket*/, std::size_t /*bytes*/) {
  handle_event([] {});
}

void async_ravolink_session::on_socket_send_failed(gim::tcp_socket* socket, int /*error*/) {
  handle_event([&] { leg_of(socket).send_failed = true; });
}
