/*
 * Sends the packets of one UDP port and sorts those that arrive. On the way out, header and body
 * are serialized one after the other into a single shared buffer, which goes to the UDP socket as
 * one datagram. On the way in, dispatch reads the header and picks the receiver by destination id:
 * control packets for id 0 go to the acceptor, and the others to a socket that the service looks
 * up. Opening posts a stock of receives, and each one that completes or fails posts its own
 * successor.
 */
#include "udt/udt_channel_impl.h"

#include "udt/udt_socket.h"

namespace {

constexpr int outstanding_receives = 100;
constexpr std::size_t receive_size = 3000;
// Header and body share this room, so a data packet has 1584 bytes left for its payload after the
// header's 16.
constexpr int send_buffer_size = 1600;
/// Peers send in bursts, and one datagram that finds no room makes the rest of its burst useless.
constexpr int system_receive_buffer_size = 4 * 1024 * 1024;

}  // namespace

udt_channel_impl::udt_channel_impl(udt_service_link service, gim::io_service* io_service)
    : service_(std::move(service)), udp_socket_(io_service->create_udp_socket()), send_buffer_(send_buffer_size) {
  udp_socket_->set_listener(this);
}

udt_channel_impl::~udt_channel_impl() { udp_socket_->detach_and_close(); }

bool udt_channel_impl::open(std::uint16_t port, udt_acceptor* acceptor) {
  if (!udp_socket_->open(port)) return false;
  // Taken only once the port is open, so that a failed open leaves no cycle of references behind.
  // An acceptor that is held already is not replaced.
  if (!acceptor_) acceptor_ = acceptor;
  udp_socket_->set_receive_buffer_size(system_receive_buffer_size);
  for (int i = 0; i < outstanding_receives; ++i) udp_socket_->receive(receive_size);
  return true;
}

void udt_channel_impl::close() {
  udp_socket_->close();
  acceptor_.reset();  // an open acceptor holds this channel in turn
}

bool udt_channel_impl::connect(udt_socket* socket, const gim::inet_socket_address& peer) {
  const udt_socket_state& state = socket->get_state();
  udt_handshake request = state.handshake(socket->native_handle(), udt_handshake::request, state.cookie);
  request.peer_ip[0] = peer.network_ip();
  return send_control(peer, {udt_control_type::handshake, udt_control_packet_header::acceptor_id}, &request);
}

bool udt_channel_impl::send_raw(const gim::socket_address& to, const void* data, std::size_t size) {
  return udp_socket_->send_to(data, size, to);
}

// The stream starts at the front of the shared buffer, so each packet overwrites the one before.
// Its final position is the datagram's length: a control packet without a body goes out as the 16
// bytes of its header.
template <class WriteBody>
bool udt_channel_impl::send_packet(const gim::socket_address& to, const gim::serializable& header,
                                   WriteBody write_body) {
  gim::memory_output_stream datagram(send_buffer_.data(), send_buffer_size);
  gim::data_output_stream out(&datagram);
  header.write(out);
  write_body(out);
  return send_raw(to, send_buffer_.data(), datagram.position());
}

bool udt_channel_impl::send_control(const gim::socket_address& to, const udt_control_packet_header& header,
                                    const gim::serializable* body) {
  return send_packet(to, header, [&](gim::data_output_stream& out) {
    if (body) body->write(out);
  });
}

bool udt_channel_impl::send_data(const gim::socket_address& to, const udt_data_packet_header& header,
                                 const void* payload, std::size_t size) {
  return send_packet(to, header,
                     [&](gim::data_output_stream& out) { out.write_block(payload, static_cast<int>(size)); });
}

// Datagrams of 16 to 2999 bytes are passed on. One of 15 has no complete header, while one of
// exactly 16 is a header with an empty body.
void udt_channel_impl::on_socket_receive(gim::udp_socket* /*socket*/, const std::uint8_t* data, std::size_t size,
                                         const gim::inet_socket_address& from) {
  // The acceptor or socket that handles the packet may let go of this channel, which must last
  // until the call returns.
  const auto self = shared_from_this();
  renew_receive();  // first, so that a listener that throws does not use the receives up
  // A datagram that fills the receive may have been cut, and its payload would leave a gap in the stream.
  if (size >= udt_header_size && size < receive_size) dispatch(data, size, from);
}

// Without a successor here, each error would cost one of the outstanding receives, until none was
// left and nothing more arrived.
void udt_channel_impl::on_socket_receive_failed(gim::udp_socket* /*socket*/, int /*error*/) { renew_receive(); }

// Once the port is closed, receives that still complete post nothing new.
void udt_channel_impl::renew_receive() {
  if (udp_socket_->is_open()) udp_socket_->receive(receive_size);
}

// Needs at least udt_header_size bytes, which the caller checks: with fewer, body_size would wrap
// around to a huge number.
void udt_channel_impl::dispatch(const std::uint8_t* data, std::size_t size, const gim::inet_socket_address& from) {
  gim::memory_data_input_stream in(data, udt_header_size);
  const std::uint8_t* body = data + udt_header_size;
  const std::size_t body_size = size - udt_header_size;

  if (udt_control_packet_header::starts_with(data[0])) {
    udt_control_packet_header header;
    if (!header.read(in)) return;
    if (header.destination_id == udt_control_packet_header::acceptor_id) {
      // The local reference keeps the acceptor alive through its handler, even if that closes the
      // channel and so resets acceptor_.
      if (const auto acceptor = acceptor_) acceptor->on_handshake(this, header, body, body_size, from);
    } else if (const auto socket = find_socket(header.destination_id)) {
      socket->on_control_packet(header, body, body_size, from);
    }
  } else {
    udt_data_packet_header header;
    if (!header.read(in)) return;
    if (const auto socket = find_socket(header.destination_id)) socket->on_data_packet(header, body, body_size, from);
  }
}

// Null both for an id that nobody has and when the service is gone; callers drop the packet in
// either case. The counted reference keeps the socket alive while it handles a packet, even if the
// service lets go of it meanwhile.
gim::ref_ptr<udt_socket> udt_channel_impl::find_socket(int id) const {
  const auto service = service_.lock();
  return service ? service->find_socket(id) : nullptr;
}
