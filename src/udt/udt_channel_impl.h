/*
 * Joins one UDP socket to the acceptor and the sockets that share its port: they send through the
 * udt_channel side, and the UDP socket reports back through the listener side. The acceptor is
 * held from a successful open until the close, whereas sockets are looked up anew for each packet.
 */
#pragma once

#include "asio/udp_socket.h"
#include "foundation/basic_buffer.h"
#include "log/log.h"
#include "udt/inner_udt_service.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_channel.h"

/// Hands each datagram that arrives to the socket or the acceptor that it names, and drops the rest without a word.
class udt_channel_impl final : public gim::object_impl<udt_channel>,
                               public gim::udp_socket_listener,
                               public gim::intrusive_shared_from_this<udt_channel_impl> {
 public:
  udt_channel_impl(udt_service_link service, gim::io_service* io_service);
  ~udt_channel_impl() override;

  bool connect(udt_socket* socket, const gim::inet_socket_address& peer) override;
  bool send_raw(const gim::socket_address& to, const void* data, std::size_t size) override;
  bool send_control(const gim::socket_address& to, const udt_control_packet_header& header,
                    const gim::serializable* body) override;
  bool open(std::uint16_t port, udt_acceptor* acceptor) override;
  void close() override;
  bool send_data(const gim::socket_address& to, const udt_data_packet_header& header, const void* payload,
                 std::size_t size) override;

  void on_socket_receive(gim::udp_socket* socket, const std::uint8_t* data, std::size_t size,
                         const gim::inet_socket_address& from) override;
  void on_socket_receive_failed(gim::udp_socket* socket, int error) override;

 private:
  // Defined in the source file, so only code there can instantiate it.
  template <class WriteBody>
  bool send_packet(const gim::socket_address& to, const gim::serializable& header, WriteBody write_body);
  void dispatch(const std::uint8_t* data, std::size_t size, const gim::inet_socket_address& from);
  gim::ref_ptr<udt_socket> find_socket(int id) const;
  void renew_receive();

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("udt_channel");
  // Locked for each lookup, since the service may go before the channel does.
  udt_service_link service_;
  gim::ref_ptr<gim::udp_socket> udp_socket_;
  // Null if open was given none, and after a close; handshakes for the acceptor are then dropped.
  gim::ref_ptr<udt_acceptor> acceptor_;
  // One buffer for all sends, which works because they run on one thread and each fills it from
  // the start.
  gim::byte_buffer send_buffer_;
};
