#pragma once

#include <atomic>
#include <memory>

#include "asio/io_service.h"
#include "foundation/basic_buffer.h"
#include "log/log.h"
#include "proxy/flow_counter.h"
#include "proxy/ravolink_config.h"
#include "proxy/session_statistics.h"
#include "proxy/socks4.h"
#include "proxy/target_blacklist.h"

class ravolink_session;

/// The proxy, as its sessions see it. Safe from any thread.
class ravolink_session_listener {
 public:
  virtual ~ravolink_session_listener() = default;

  /// May come more than once for one session.
  virtual void on_session_finished(ravolink_session* session, int code) = 0;
  /// For statistics datagrams, sent from the event loop.
  virtual gim::udp_socket* get_udp_socket() = 0;
};

/// One relayed client, in either engine: its SOCKS4 request, and the choice of where and how it goes onward.
/// Always held by a shared pointer. The proxy calls its public operations on the event loop, all but the set-up.
class ravolink_session : public std::enable_shared_from_this<ravolink_session> {
 public:
  /// Codes with which a session ends, besides the system's error numbers.
  static constexpr int protocol_error = -1;
  static constexpr int out_of_resources = -2;

  ravolink_session(const ravolink_session&) = delete;
  ravolink_session& operator=(const ravolink_session&) = delete;
  virtual ~ravolink_session();

  /// Set-up, once, before the start. `blacklist` and `listener` outlive the session's work.
  void init(gim::io_service* io_service, const gim::inet_socket_address& peer,
            std::shared_ptr<const ravolink_config> config, target_blacklist* blacklist, bool want_udt,
            bool client_came_by_udt);
  void set_listener(ravolink_session_listener* listener) { listener_ = listener; }

  virtual void start() {}
  /// Ends both connections at once, whatever is still unsent.
  virtual void close() {}
  /// Waits for what the session still has running after its close.
  virtual void cleanup() {}
  /// Once a second; `tick` counts from the start of the instance.
  virtual void on_timer(int /*tick*/) {}

 protected:
  ravolink_session();

  /// Ends the session, and tells the listener.
  virtual void handle_error(int /*code*/) {}
  virtual void on_init() {}
  /// Connects to `proxy_target_address_`, by UDT while `want_udt_` holds. False when the session has ended instead.
  virtual bool connect() = 0;

  /// How far the client's first bytes go toward its request. Each engine has its limit for the part up to the user
  /// id's NUL; a SOCKS4a host name after it has one of its own, which the request's reader keeps.
  enum class request_stage { user_id, host_name, whole, refused };
  struct request_reading {
    request_stage stage = request_stage::user_id;
    /// Where the bytes to relay begin, once the request is whole.
    std::size_t payload_start = 0;

    bool is_incomplete() const { return stage == request_stage::user_id || stage == request_stage::host_name; }
  };
  /// Takes the request and the target from the client's first bytes, once they hold the whole request.
  request_reading parse_request(const std::uint8_t* data, std::size_t size);
  /// Chooses the onward address and transport, then calls `connect`.
  bool connect_to_proxy_target();
  /// Asked before a connect, and again once it is made: an instance may have begun to listen on the port in between.
  /// Otherwise ends the session.
  bool may_connect_to_proxy_target();
  /// Gives up on UDT for this session, and with `blacklist_peer` for later ones too.
  bool fall_back_to_tcp(bool blacklist_peer);

  /// These two write what became of a connect to the log. The second says whether it took too long to be kept.
  void log_failed_connect() const;
  bool is_slow_udt_connect(std::int64_t elapsed_ms) const;

  /// These two put a message at the front of `buffer`, growing it if need be, and return the message's size.
  int write_request(gim::byte_buffer& buffer) const;
  int write_grant(gim::byte_buffer& buffer);

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("ravolink_session");
  target_blacklist* blacklist_ = nullptr;
  ravolink_session_listener* listener_ = nullptr;
  gim::ref_ptr<gim::io_service> io_service_;
  std::shared_ptr<const ravolink_config> config_;

  gim::socks4_response response_;
  gim::socks4_request request_;
  gim::inet_socket_address client_address_;
  /// What the client asked for.
  gim::inet_socket_address target_address_;
  gim::inet_socket_address next_proxy_address_;
  /// Where this instance connects for it.
  gim::inet_socket_address proxy_target_address_;

  bool connected_by_udt_ = false;
  std::atomic<bool> want_udt_{false};
  bool client_came_by_udt_ = false;
  /// Whoever sees this set also sees `connected_ms_` and the onward address as they finally are.
  std::atomic<bool> connected_{false};

  flow_counter client_send_flow_;
  flow_counter client_receive_flow_;
  flow_counter proxy_send_flow_;
  flow_counter proxy_receive_flow_;
  const std::int64_t created_ms_ = monotonic_now_ms();
  std::int64_t connected_ms_ = created_ms_;
  std::int64_t last_statistics_ms_ = created_ms_;
  /// The two ends of the UDT leg, or of the target's connection when the session has none.
  gim::inet_socket_address statistics_local_address_;
  gim::inet_socket_address statistics_remote_address_;
  session_statistics statistics_;

 private:
  gim::inet_socket_address choose_udt_peer() const;
  gim::inet_socket_address choose_tcp_target() const;
  /// A peer instance on this host sends from 127.0.0.1 too, and sends whoever reached it.
  bool has_local_client() const { return !client_came_by_udt_ && client_address_.host_ip() == INADDR_LOOPBACK; }
  bool would_make_client_look_local() const;
};
