#pragma once

#include <optional>

#include "asio/timer_holder.h"
#include "foundation/basic_buffer.h"
#include "log/log.h"
#include "udt/inner_udt_service.h"
#include "udt/udt_arrival_rate.h"
#include "udt/udt_channel.h"
#include "udt/udt_clock.h"
#include "udt/udt_receive_queue.h"
#include "udt/udt_run_time.h"
#include "udt/udt_socket.h"
#include "udt/udt_socket_sender.h"

/// Accepts data strictly in sequence and reports no losses. Whatever takes time happens on one tick of 200 ms:
/// repeating a handshake, acknowledging, resending, and giving up on a silent peer. Its limits count the time for
/// which the engine ran (`udt_run_time`).
class udt_socket_impl final : public gim::object_impl<udt_socket>,
                              public gim::intrusive_shared_from_this<udt_socket_impl> {
 public:
  udt_socket_impl(udt_service_link service, udt_clock clock, int socket_id);

  void set_listener(gim::tcp_socket_listener* listener) override { listener_ = listener; }
  void reset_listener() override { set_listener(nullptr); }
  bool bind(const gim::socket_address& /*address*/) override { return false; }
  bool bind_port(std::uint16_t port) override;
  void close() override;
  bool is_open() const override { return socket_id_ != no_id && channel_; }
  bool is_connected() const override { return phase_ == phase::connected; }
  int native_handle() const override { return socket_id_; }
  void detach_and_close() override;
  void receive(std::size_t max_size) override;
  void receive_n(std::size_t /*size*/) override {}
  bool send_bytes(const void* data, std::size_t size) override { return send(data, size); }
  bool send(const void* data, std::size_t size) override { return is_connected() && sender_.send(data, size); }
  bool is_sending() const override { return send_queue_size() != 0; }
  bool is_receiving() const override { return receive_pending_; }
  bool connect(const gim::socket_address& address) override;
  void set_max_send_queue(int /*count*/) override {}
  int get_max_send_queue() const override { return state_.flow_window_size; }
  int send_queue_size() const override { return static_cast<int>(sender_.unacknowledged_count()); }
  bool get_local_address(gim::socket_address& /*out*/) const override { return false; }
  bool get_remote_address(gim::socket_address& /*out*/) const override { return false; }

  bool send_control(std::uint8_t type, const int* additional_info, const gim::serializable* body) override;
  bool send_data(const udt_data_packet_header& header, const void* payload, std::size_t size) override;
  bool resend_packet(const udt_data_packet& packet) override;
  bool attach(udt_channel* channel, const gim::inet_socket_address& peer, const udt_control_packet_header& header,
              const udt_handshake& request) override;
  const udt_socket_state& get_state() const override { return state_; }
  udt_socket_state& get_state() override { return state_; }
  void on_control_packet(const udt_control_packet_header& header, const std::uint8_t* body, std::size_t size,
                         const gim::inet_socket_address& from) override;
  void on_data_packet(const udt_data_packet_header& header, const std::uint8_t* payload, std::size_t size,
                      const gim::inet_socket_address& from) override;
  std::chrono::milliseconds connect_time() const override { return connect_time_; }

 private:
  enum class phase { idle, connecting, connected };

  // Starting and ending.
  void avoid_taken_initial_sequence(inner_udt_service& service);
  void send_connect_handshake();
  void answer_handshake(gim::data_input_stream& body);
  void complete_connect(std::int32_t peer_socket_id, std::int32_t segment_size);
  bool start_connection();
  void hang_up();
  void lose_connection(int error);
  bool is_finish() const;
  void become_idle();
  void say_goodbye();
  void say_all_goodbyes();
  void let_go();

  // The tick.
  void on_timer();
  void on_connecting_tick();
  void on_connected_tick();

  // Acknowledgements.
  void send_ack();
  void on_ack(const udt_control_packet_header& header, gim::data_input_stream& body);
  void on_ack2(const udt_control_packet_header& header);

  // The reader.
  void serve_receive();
  void deliver();
  void deliver_to_listener(const gim::byte_buffer& bytes);
  template <class Event>
  void post_event(Event event);

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("udt_socket");
  udt_service_link service_;
  udt_clock clock_;
  const int socket_id_;
  gim::ref_ptr<udt_channel> channel_;
  gim::tcp_socket_listener* listener_ = nullptr;
  gim::timer_holder timer_;

  udt_socket_state state_;
  phase phase_ = phase::idle;
  /// Tells the posted events of this connection from those of an earlier one.
  unsigned connect_count_ = 0;
  /// What a connect repeats in place of its first request, once the acceptor has answered that.
  std::optional<udt_handshake> second_request_;
  udt_run_time run_time_;
  /// In run time: when the connect began, and when the connected peer was last heard.
  std::chrono::nanoseconds connect_began_{};
  std::chrono::nanoseconds heard_at_{};
  std::chrono::milliseconds connect_time_{};
  int ticks_since_ack_ = 0;
  /// What the last ACK said was the next packet expected.
  std::int32_t last_ack_sequence_ = 0;
  /// Just past the furthest data packet that the peer has shown it sent. Ahead of the next packet expected while one
  /// that was dropped has not come again.
  std::int32_t sent_by_peer_end_ = 0;

  udt_socket_sender sender_{this, clock_};
  udt_arrival_rate arrival_rate_;
  udt_receive_queue receive_queue_;
  bool receive_pending_ = false;
  std::size_t requested_bytes_ = 0;
  /// Why the connection ended, until the reader has come that far.
  std::optional<int> unreported_end_;

  /// Where the rest of the shutdown copies go after a close. The service holds the socket, and its timer runs, until
  /// they are out: sent back to back, a full buffer at the peer could swallow them all.
  struct farewell {
    gim::ref_ptr<udt_channel> channel;
    gim::inet_socket_address peer_address;
    std::int32_t peer_socket_id;
    int copies_left;
  };
  std::optional<farewell> farewell_;
};
