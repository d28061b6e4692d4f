#include "udt/udt_acceptor_impl.h"

#include <algorithm>
#include <cerrno>

#include "udt/udt_sequence.h"
#include "udt/udt_socket.h"

namespace {

constexpr std::int64_t record_lifetime_ms = 10'000;
constexpr std::size_t max_sessions = 1024;
constexpr std::size_t max_admissions = 65'536;
// An expiry walks all records, which a flood of requests must not make it do for each of them.
constexpr std::int64_t session_expiry_pause_ms = 1;
constexpr std::int64_t admission_expiry_pause_ms = 1000;

template <class Map, class Predicate>
void erase_where(Map& map, Predicate matches) {
  for (auto entry = map.begin(); entry != map.end();) entry = matches(*entry) ? map.erase(entry) : std::next(entry);
}

void send_reply(udt_channel* channel, const gim::inet_socket_address& to, const udt_handshake& request,
                std::int32_t request_type, std::int32_t socket_id, std::int32_t cookie) {
  udt_handshake reply = request;
  // The requester sends segments as large as the reply agrees to, and the socket drops a larger one.
  reply.max_segment_size = *udt_socket_state::agree_segment_size(request.max_segment_size);
  reply.request_type = request_type;
  reply.socket_id = socket_id;
  reply.syn_cookie = cookie;
  reply.peer_ip = {request.peer_ip[0]};
  channel->send_control(to, {udt_control_type::handshake, request.socket_id}, &reply);
}

}  // namespace

udt_acceptor_impl::udt_acceptor_impl(udt_service_link service, udt_clock clock)
    : service_(std::move(service)), clock_(std::move(clock)) {}

bool udt_acceptor_impl::open(std::uint16_t port, bool /*reuse_address*/) {
  const auto service = service_.lock();
  if (!service) errno = ECANCELED;  // the service was stopped
  channel_ = service ? service->get_channel(port, this) : nullptr;
  return is_open();
}

void udt_acceptor_impl::on_handshake(udt_channel* channel, const udt_control_packet_header& header,
                                     const std::uint8_t* body, std::size_t size, const gim::inet_socket_address& from) {
  // A source that no reply can reach makes each reply fail, and a stranger who forges such datagrams need not even
  // receive anything himself. A multicast group would take the reply, which no peer in it asked for.
  if (header.type != udt_control_type::handshake || !is_open() || !from.is_unicast()) return;
  gim::memory_data_input_stream in(body, size);
  udt_handshake request;
  if (!request.read(in)) return;
  // The reply to this id would be a request itself: one forged datagram could keep two acceptors talking for ever.
  if (request.socket_id == udt_control_packet_header::acceptor_id) return;
  // A requester that cannot take a packet with a sensible piece of the stream gets no connection.
  if (!udt_socket_state::agree_segment_size(request.max_segment_size)) return;

  if (request.request_type == udt_handshake::request) {
    on_first_request(channel, request, from);
  } else if (cookies_.gave(request.syn_cookie, from, clock_())) {
    on_second_request(channel, header, request, from);
  }
}

void udt_acceptor_impl::on_first_request(udt_channel* channel, const udt_handshake& request,
                                         const gim::inet_socket_address& from) {
  send_reply(channel, from, request, udt_handshake::request, request.socket_id, cookies_.cookie_for(from, clock_()));

  expire_sessions();
  if (sessions_.size() < max_sessions || sessions_.count(request.socket_id) != 0) {
    sessions_[request.socket_id] = {request, now_ms()};
  }

  // A peer that was restarted may draw the numbers of a finished connection again, and needs a new socket for them.
  const auto earlier = admissions_.find(identify(from, request.socket_id, request.initial_sequence_number));
  if (earlier != admissions_.end() && !is_alive(*earlier)) admissions_.erase(earlier);
}

void udt_acceptor_impl::on_second_request(udt_channel* channel, const udt_control_packet_header& header,
                                          const udt_handshake& request, const gim::inet_socket_address& from) {
  // The reply carries back the cookie that came, so that a repeat gets the same reply in whichever step it falls.
  const requester who = identify(from, request.socket_id, request.initial_sequence_number);
  if (const auto earlier = admissions_.find(who); earlier != admissions_.end()) {
    return send_reply(channel, from, request, udt_handshake::response, earlier->second.socket_id, request.syn_cookie);
  }

  const gim::ref_ptr<udt_socket> socket = make_socket();
  if (!socket) return;
  admissions_[who] = {socket->native_handle(), now_ms()};
  sessions_.erase(request.socket_id);
  send_reply(channel, from, request, udt_handshake::response, socket->native_handle(), request.syn_cookie);
  socket->attach(channel, from, header, request);
  if (listener_) listener_->on_socket_accept(this, socket.get(), from);
}

// Null when there is no room for another connection. The requester hears nothing then, and asks again or gives up.
gim::ref_ptr<udt_socket> udt_acceptor_impl::make_socket() const {
  const auto service = service_.lock();
  if (!service || admissions_.size() >= max_admissions) return nullptr;
  gim::ref_ptr<udt_socket> socket = service->create_socket();
  if (socket->native_handle() != udt_socket::no_id) return socket;
  socket->close();
  return nullptr;
}

void udt_acceptor_impl::expire_sessions() {
  const std::int64_t now = now_ms();
  const auto is_old = [now](const auto& record) { return now - record.second.time_ms > record_lifetime_ms; };

  if (now - last_expiry_ms_ > session_expiry_pause_ms) {
    erase_where(sessions_, is_old);
    last_expiry_ms_ = now;
  }
  if (now - last_admission_expiry_ms_ > admission_expiry_pause_ms) {
    erase_where(admissions_, [&](const auto& admitted) { return is_old(admitted) && !is_alive(admitted); });
    last_admission_expiry_ms_ = now;
  }
}

udt_acceptor_impl::requester udt_acceptor_impl::identify(const gim::inet_socket_address& from, std::int32_t socket_id,
                                                         std::int32_t sequence_number) {
  return {from.network_ip(), from.port(), socket_id, udt_sequence::wrap(sequence_number)};
}

bool udt_acceptor_impl::is_alive(const admission_map::value_type& admitted) const {
  const auto service = service_.lock();
  const udt_socket* socket = service ? service->find_socket(admitted.second.socket_id) : nullptr;
  if (!socket) return false;
  const udt_socket_state& state = socket->get_state();  // the id may have gone to another connection since
  return identify(state.peer_address, state.peer_socket_id, state.initial_sequence_number) == admitted.first;
}

std::int64_t udt_acceptor_impl::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_()).count();
}
