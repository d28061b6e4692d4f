#pragma once

#include <optional>

#include "asio/tcp_socket.h"
#include "proxy/ravolink_session.h"
#include "proxy/tcp_leg.h"
#include "udt/udt_service.h"

/// A session of the asynchronous engine. Everything happens on the event loop.
///
/// A leg is read only while the other has room, so a slow reader holds its sender back instead of filling our memory.
/// When one leg ends, the other first gets everything that was accepted for it, and what it sends meanwhile is
/// discarded: two peers that close with full buffers would otherwise wait for each other for ever. Then it ends in
/// kind: in good order after an orderly end; cut short after a cut, or once its peer stops taking what waits, so that
/// no peer takes a cut for a finish. An end of our own doing cuts both legs at once.
///
/// A TCP leg that ends in good order is answered only once the other leg has drained, and what the other brings
/// meanwhile still reaches it: a TCP leg has drained once its peer's system has acknowledged every byte and the end of
/// stream. UDT has but one kind of end, so a UDT leg ends as a whole, and drains once the far relay has acknowledged
/// every byte. The UDT leg closes only once nothing that it acknowledged waits in it unread. Its end in good order is
/// such a drain; should the other leg be cut first, or lose what waits, the leg that ended is cut.
class async_ravolink_session final : public ravolink_session, public gim::tcp_socket_listener {
 public:
  async_ravolink_session(gim::tcp_socket* client, udt_service* service);
  ~async_ravolink_session() override;

  void start() override;
  void close() override;
  void cleanup() override;
  void on_timer(int tick) override;

 private:
  /// One of the session's two connections.
  struct leg {
    bool has_room() const;
    /// Ends the sending side once all is sent, and says whether closing now would lose nothing.
    delivery finish_sending();
    /// Whether cutting now would lose nothing that could still be delivered.
    bool has_delivered(std::size_t buffer_size);
    void close();
    /// Closes so that the peer sees the connection cut short.
    void abort();

    /// Null before the connect and after the close.
    gim::ref_ptr<gim::tcp_socket> socket;
    bool is_udt = false;
    /// Set from a receive until its bytes arrive, and so for good when it fails.
    bool awaiting_bytes = false;
    /// A TCP leg's end of stream was asked for, and found the connection broken: nobody was left to take it.
    bool end_requested = false;
    bool end_lost = false;
    /// Its connection is gone, though received bytes may still wait to be read.
    bool send_failed = false;
    /// Its peer has ended in good order, and it waits for the other leg to drain before it ends in turn.
    bool awaits_drain = false;
    delivery_watch cut_watch;
  };

  void handle_error(int code) override;
  void on_init() override;
  bool connect() override;

  void on_socket_connect(gim::tcp_socket* socket) override;
  void on_socket_connect_failed(gim::tcp_socket* socket, int error) override;
  void on_socket_receive(gim::tcp_socket* socket, const std::uint8_t* data, std::size_t size) override;
  void on_socket_error(gim::tcp_socket* socket, int error) override;
  void on_socket_sent(gim::tcp_socket* socket, std::size_t bytes) override;
  void on_socket_send_failed(gim::tcp_socket* socket, int error) override;

  /// Runs one step, and then whatever the session's new state calls for.
  template <class Step>
  void handle_event(Step step);
  void renew_receive(leg& from, const leg& to);
  /// For a connection that the peer cut short or that was lost.
  void handle_cut(leg& from, int error);
  void end_what_is_delivered();
  delivery may_end_in_good_order(leg& side);
  /// Whether what `to` is sent still reaches its peer.
  bool passes_on(const leg& to) const { return !end_code_ || to.awaits_drain; }
  std::int64_t connect_time_ms() const;

  void handle_handshake_data(const std::uint8_t* data, std::size_t size);
  void begin_relay();
  bool forward(leg& to, const std::uint8_t* data, std::size_t size);
  leg& leg_of(const gim::tcp_socket* socket) { return socket == client_.socket ? client_ : target_; }
  leg& other_than(const leg& side) { return &side == &client_ ? target_ : client_; }

  gim::ref_ptr<udt_service> udt_service_;
  leg client_;
  leg target_;
  /// The request while it is incomplete, and after that what the client sent behind it.
  std::string pending_bytes_;
  bool relay_ready_ = false;
  std::int64_t connect_start_ms_ = monotonic_now_ms();
  gim::byte_buffer request_buffer_;
  gim::byte_buffer reply_buffer_;
  /// Set once the session is ending.
  std::optional<int> end_code_;
};
