#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "asio/io_service.h"
#include "asio/timer_holder.h"
#include "asio/udp_socket.h"
#include "proxy/listening_tcp_port.h"
#include "proxy/ravolink_session.h"

/// The endpoint that a start could not open, and why.
struct endpoint_failure {
  /// "TCP" or "UDT".
  const char* transport;
  int port;
  /// An errno value.
  int error;
};

/// One proxy instance, in either engine: an event loop, the sessions, their one-second tick, the statistics socket and
/// the blacklist. The engines add the listening endpoints.
///
/// Always held by a shared pointer. One thread starts it and later shuts it down, also after a start that failed; the
/// sessions map belongs to the event loop.
class ravolink : public std::enable_shared_from_this<ravolink>,
                 public ravolink_session_listener,
                 public gim::udp_socket_listener {
 public:
  ravolink(const ravolink&) = delete;
  ravolink& operator=(const ravolink&) = delete;
  ~ravolink() override;

  /// True when both endpoints listen.
  bool start(std::shared_ptr<const ravolink_config> config);
  /// After a `start` that returned false: the endpoint to blame, if any.
  const std::optional<endpoint_failure>& failure() const { return failure_; }

  void on_session_finished(ravolink_session* session, int code) override;
  gim::udp_socket* get_udp_socket() override { return udp_socket_.get(); }
  /// Ends every session, closes the endpoints and stops the event loop.
  virtual void shutdown();

 protected:
  /// Needs the class registry, from which the event loop comes.
  ravolink();

  /// These three run on the event loop.
  virtual void start_session(const std::shared_ptr<ravolink_session>& session);
  virtual void handle_session_finished(const std::shared_ptr<ravolink_session>& session, int code);
  virtual void on_timer();

  /// Nothing is ever received on the statistics socket.
  void on_socket_receive(gim::udp_socket*, const std::uint8_t*, std::size_t, const gim::inet_socket_address&) override {
  }
  void on_socket_receive_failed(gim::udp_socket*, int) override {}

  /// These two run on the thread that starts and stops the instance.
  virtual bool open_servers() { return false; }
  virtual void stop();

  /// Safe from any thread.
  void init_session(ravolink_session* session, const gim::inet_socket_address& peer, bool want_udt,
                    bool client_came_by_udt);
  /// Has the event loop make the call and waits for it; while the loop does not run, makes the call itself.
  void run_on_loop(std::function<void()> call);
  /// A destructor does this first, so that no event meets a half-destroyed instance.
  void stop_loop();

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("ravolink");
  gim::ref_ptr<gim::io_service> io_service_;
  std::shared_ptr<const ravolink_config> config_;
  /// Entered by `open_servers` before the TCP endpoint listens, and left by the engine's stop once it is closed.
  listening_tcp_port tcp_port_;
  /// Set when a start fails on an endpoint: its number is no port, or `open_servers` could not open it.
  std::optional<endpoint_failure> failure_;

 private:
  gim::timer_holder timer_holder_;
  gim::ref_ptr<gim::udp_socket> udp_socket_;
  target_blacklist target_blacklist_;
  std::map<ravolink_session*, std::shared_ptr<ravolink_session>> sessions_;
  bool loop_running_ = false;
  bool stopped_ = false;
};
