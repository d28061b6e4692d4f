#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/run_clock.h"
#include "proxy/libudt_socket.h"
#include "proxy/ravolink_session.h"

/// A session of the threaded engine. Its client thread reads the request, connects onward and copies the client's
/// bytes to the target; its proxy thread sends the grant and copies the target's bytes to the client. Each holds the
/// session until it ends, and `cleanup` joins both.
///
/// The thread that reaches the end of its source closes that socket and hands the end on to the other peer after
/// everything that came before it: in good order once the peer has it all, however long that takes; cut short once
/// the peer has it all or stops taking it. Only then does it end the session. An end of our own doing cuts both
/// connections at once. Meanwhile the twin, which has nowhere to send to, discards what it reads: two peers that close
/// with full buffers would otherwise wait for each other for ever.
class sync_ravolink_session final : public ravolink_session {
 public:
  /// The caller puts the result into a shared pointer.
  static sync_ravolink_session* create(gim::socket* client) { return new sync_ravolink_session(client); }

  void start() override;
  /// Safe from any thread.
  void close() override;
  void cleanup() override;
  void on_timer(int tick) override;

 private:
  /// One direction of the relay.
  struct pipe {
    gim::socket& from;
    gim::socket& to;
    gim::byte_buffer& buffer;
    flow_counter& inbound;
    flow_counter& outbound;
    std::mutex& mutex;
  };

  /// The meters as the tick found them.
  struct flows {
    flow_counter proxy_receive;
    flow_counter proxy_send;
    flow_counter client_receive;
    flow_counter client_send;
  };

  explicit sync_ravolink_session(gim::socket* client);

  void handle_error(int code) override;
  void on_init() override;
  bool connect() override;

  bool start_thread(std::thread& thread, void (sync_ravolink_session::*body)());
  /// For the thread that finishes: waits until the other has passed on all that it took and left.
  void await_twin();
  void run_read_client_thread();
  void run_read_proxy_thread();
  bool handle_handshake_request();
  bool receive_peer_grant();

  bool open_target();
  bool abandon_target();
  bool begin_relay();
  bool is_closed() const;
  bool is_finishing() const;

  /// `held` bytes at the front of the buffer go first.
  void run_pipe_read_write(const pipe& direction, int held);
  /// The source's end reaches the other peer in kind, after every byte that came before it.
  void hand_on_cut(const pipe& direction, int error);
  void hand_on_end(const pipe& direction, int error);
  /// Whether this thread is the first to meet an orderly end, and so drains; else it leaves the ending to the twin.
  bool begin_drain();
  enum class after_drain { finish, cut, report, leave_to_twin };
  /// What the thread that drained does next, now that it knows whether its peer has everything.
  after_drain settle_after_drain(bool delivered);
  bool is_cut_left_to_us() const;
  /// The peer of `delivering` gets what was sent to it, and then a reset; that of `cut_at_once` gets one at once.
  void cut_when_delivered(gim::socket& delivering, gim::socket& cut_at_once, int error);
  /// Both log a failure, and leave its error in `error`.
  int receive_block(const pipe& direction, int& error);
  bool send_block(const pipe& direction, int size, int& error);

  flows roll_flows();
  bool close_if_slow(const flows& now);
  /// How long the onward connection has stood, counting only the time for which the process ran. For the tick.
  std::int64_t udt_age_ms();
  void log_flows(const flows& now) const;
  void update_statistics(const flow_counter& download, const gim::libudt_socket::loss_sample& loss);
  void write_statistics();

  /// Guards `closed_`, `ending_`, `twin_ended_in_order_`, `running_threads_`, `udt_statistics_socket_`, `statistics_`,
  /// the two statistics addresses and each change of `target_socket_`. Only the client thread changes that, and only
  /// before it starts the proxy thread, so those two read it freely.
  mutable std::mutex state_mutex_;
  bool closed_ = false;
  const gim::ref_ptr<gim::socket> client_socket_;
  gim::ref_ptr<gim::socket> target_socket_;
  /// Whichever of the two is UDT, if any.
  gim::ref_ptr<gim::libudt_socket> udt_statistics_socket_;

  std::thread client_thread_;
  std::thread proxy_thread_;
  gim::byte_buffer client_read_buffer_;
  gim::byte_buffer proxy_read_buffer_;
  /// What the client sent behind its request.
  std::string early_bytes_;
  /// How the relay threads end the two connections together. The first to meet the end of its source settles both:
  ///  - relaying: neither has met it yet.
  ///  - draining: one waits until its peer has everything, and a twin that meets an orderly end meanwhile leaves
  ///    the rest to it.
  ///  - finishing: it did, and ends both connections in good order.
  ///  - cutting: a cut is handed on. Its thread lets each peer have what came before, resets both and ends the
  ///    session.
  ///  - cut_left_to_twin: the drain failed while the twin still passes bytes on; the twin hands on the cut when
  ///    its source ends, however it ends.
  enum class ending { relaying, draining, finishing, cutting, cut_left_to_twin };
  ending ending_ = ending::relaying;
  bool twin_ended_in_order_ = false;
  /// The session's threads that are running, and what tells of one that has left.
  int running_threads_ = 0;
  std::condition_variable thread_left_;

  /// The loop holds a tick up by far less; a longer gap is a standstill of the process, which says nothing of the link.
  static constexpr std::int64_t longest_tick_gap_ms = 2000;
  /// The tick's, for `udt_age_ms`.
  run_clock udt_age_{longest_tick_gap_ms};

  /// Each guards the two meters that its thread feeds.
  std::mutex client_read_mutex_;
  std::mutex proxy_read_mutex_;
};
