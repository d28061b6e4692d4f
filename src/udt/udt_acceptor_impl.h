#pragma once

#include <map>
#include <tuple>

#include "log/log.h"
#include "udt/inner_udt_service.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_channel.h"
#include "udt/udt_clock.h"
#include "udt/udt_cookie_maker.h"

/// A first request whose second has not come yet.
struct udt_handshake_session {
  udt_handshake handshake;
  std::int64_t time_ms = 0;
};

/// Answers the two steps of the handshake: a first request with a cookie, and a second request, which brings the cookie
/// back, with the id of a new socket. Only a requester that receives at its address learns its cookie, so no one can
/// make it a socket in another's name.
class udt_acceptor_impl final : public gim::object_impl<udt_acceptor> {
 public:
  udt_acceptor_impl(udt_service_link service, udt_clock clock);

  bool is_open() const override { return channel_ != nullptr; }
  bool get_local_address(gim::socket_address& /*out*/) const override { return false; }
  gim::inet_socket_address local_address() const override { return {}; }
  void close() override { channel_.reset(); }
  bool open(std::uint16_t port, bool reuse_address) override;
  void expire_sessions() override;
  void on_handshake(udt_channel* channel, const udt_control_packet_header& header, const std::uint8_t* body,
                    std::size_t size, const gim::inet_socket_address& from) override;
  void reset_listener() override { set_listener(nullptr); }
  void set_listener(gim::tcp_acceptor_listener* listener) override { listener_ = listener; }

  /// The handshakes that it remembers, finished or not.
  std::size_t record_count() const { return sessions_.size() + admissions_.size(); }

 private:
  /// IPv4 address, port, socket id and initial sequence number: what tells one connect from every other.
  using requester = std::tuple<std::uint32_t, std::uint16_t, std::int32_t, std::int32_t>;

  /// The socket that a requester was given. It repeats its second request until it has heard of it.
  struct admission {
    int socket_id;
    std::int64_t time_ms;
  };
  using admission_map = std::map<requester, admission>;

  static requester identify(const gim::inet_socket_address& from, std::int32_t socket_id, std::int32_t sequence_number);

  void on_first_request(udt_channel* channel, const udt_handshake& request, const gim::inet_socket_address& from);
  void on_second_request(udt_channel* channel, const udt_control_packet_header& header, const udt_handshake& request,
                         const gim::inet_socket_address& from);
  gim::ref_ptr<udt_socket> make_socket() const;
  bool is_alive(const admission_map::value_type& admitted) const;
  std::int64_t now_ms() const;

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("udt_acceptor");
  udt_service_link service_;
  udt_clock clock_;
  const udt_cookie_maker cookies_;
  std::map<int, udt_handshake_session> sessions_;
  admission_map admissions_;
  gim::ref_ptr<udt_channel> channel_;
  gim::tcp_acceptor_listener* listener_ = nullptr;
  std::int64_t last_expiry_ms_ = now_ms();
  std::int64_t last_admission_expiry_ms_ = last_expiry_ms_;
};
