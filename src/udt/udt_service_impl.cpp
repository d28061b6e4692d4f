#include "udt/udt_service_impl.h"

#include <algorithm>
#include <cerrno>

#include "udt/udt_acceptor_impl.h"
#include "udt/udt_channel_impl.h"
#include "udt/udt_sequence.h"
#include "udt/udt_socket_impl.h"

namespace {

/// Any id but 0 from 31 bits, which the UDT library takes as well: a stranger who may send in a peer's name must guess
/// the id before a packet of his reaches a connection, and a shutdown would end it.
constexpr std::uint32_t socket_id_mask = 0x7FFF'FFFF;
constexpr int max_id_draws = 100;
/// Longer than a close goes on sending shutdowns, with time to spare for the wire.
constexpr std::chrono::seconds id_rest{2};

}  // namespace

udt_service_impl* udt_service_impl::create(gim::io_service* io_service, udt_clock clock, udt_random random) {
  return new udt_service_impl(io_service, std::move(clock), std::move(random));
}

udt_service_impl::udt_service_impl(gim::io_service* io_service, udt_clock clock, udt_random random)
    : io_service_(io_service), clock_(std::move(clock)), random_(std::move(random)) {}

udt_service_impl::~udt_service_impl() {
  link_.cut();
  // The sockets first: they need their channels to say goodbye to their peers.
  for (const auto& [address, socket] : sockets_) socket->close();
  for (const auto& [port, channel] : channels_) channel->close();
}

udt_acceptor* udt_service_impl::create_acceptor() { return new udt_acceptor_impl(link_, clock_); }

udt_socket* udt_service_impl::create_socket() {
  const gim::ref_ptr<udt_socket> socket = new udt_socket_impl(link_, clock_, draw_socket_id());
  sockets_.emplace(socket.get(), socket);  // even without an id: the caller learns of that when it connects
  add_socket(socket.get());
  return socket.get();
}

bool udt_service_impl::add_socket(udt_socket* socket) {
  const int id = socket->native_handle();
  if (id == udt_socket::no_id || sockets_by_id_.try_emplace(id, socket).first->second != socket) return false;
  sockets_.try_emplace(socket, socket);
  return true;
}

bool udt_service_impl::is_initial_sequence_taken(const udt_socket* socket, std::int32_t number) const {
  return std::any_of(sockets_.begin(), sockets_.end(), [&](const auto& held) {
    return held.first != socket && held.second->get_state().initial_sequence_number == number;
  });
}

// From all 31 bits: data packets do not name their sender, so a connection that got an ended one's id would take what
// the peer still resends to that one, were it to start within its numbers.
std::int32_t udt_service_impl::draw_initial_sequence() { return udt_sequence::wrap(random_()); }

void udt_service_impl::remove_socket(udt_socket* socket) {
  unroute_socket(socket);
  sockets_.erase(socket);
}

void udt_service_impl::unroute_socket(udt_socket* socket) {
  const int id = socket->native_handle();
  if (find_socket(id) != socket) return;
  sockets_by_id_.erase(id);
  if (resting_ids_.insert(id).second) resting_order_.emplace_back(clock_(), id);
}

udt_socket* udt_service_impl::find_socket(int id) {
  const auto found = sockets_by_id_.find(id);
  return found == sockets_by_id_.end() ? nullptr : found->second.get();
}

udt_channel* udt_service_impl::get_channel(std::uint16_t port, udt_acceptor* acceptor) {
  if (const auto found = channels_.find(port); found != channels_.end()) return found->second.get();
  gim::ref_ptr<udt_channel> channel = new udt_channel_impl(link_, io_service_.get());
  if (!channel->open(port, acceptor)) {
    const int reason = errno;
    channel.reset();
    errno = reason;  // for the acceptor's caller, past the channel's destructor
    return nullptr;
  }
  return channels_.emplace(port, channel).first->second.get();
}

int udt_service_impl::register_socket_id(udt_socket* socket) {
  const int id = sockets_.count(socket) != 0 ? draw_socket_id() : udt_socket::no_id;
  if (id != udt_socket::no_id) sockets_by_id_.emplace(id, socket);
  return id;
}

int udt_service_impl::draw_socket_id() {
  const std::chrono::nanoseconds now = clock_();
  while (!resting_order_.empty() && now - resting_order_.front().first >= id_rest) {
    resting_ids_.erase(resting_order_.front().second);
    resting_order_.pop_front();
  }
  // A resting id only when the draws find no other: a connection that might be ended early beats none.
  int fallback = udt_socket::no_id;
  for (int draw = 0; draw < max_id_draws; ++draw) {
    const auto id = static_cast<int>(random_() & socket_id_mask);
    if (id == udt_socket::no_id || sockets_by_id_.count(id) != 0) continue;
    if (resting_ids_.count(id) == 0) return id;
    if (fallback == udt_socket::no_id) fallback = id;
  }
  return fallback;
}
