#pragma once

#include <chrono>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "asio/io_service.h"
#include "foundation/socket_address.h"

/// An event loop without a thread, a clock or a network. Time passes and datagrams arrive when the test says so, which
/// makes a rule about 30 s quick to check and "nothing was sent" certain. It must outlive what it makes.
class simulated_loop final : public gim::object_impl<gim::io_service> {
 public:
  struct datagram {
    std::string bytes;
    gim::inet_socket_address to;
  };

  std::chrono::nanoseconds now() const { return now_; }
  /// Fires the timers that fall due on the way, and runs what they post.
  void advance(std::chrono::nanoseconds time);
  /// Moves the clock on as a process that was stopped finds it: nothing fires on the way. A periodic timer then catches
  /// up on the ticks that it missed, as the real one does, all at once on the next `advance`.
  void stand_still(std::chrono::nanoseconds time) { now_ += time; }
  void run_tasks();
  /// Completes one receive on `port`, and leaves the tasks that this posts waiting. Throws when none is pending.
  void inject(std::uint16_t port, const std::string& bytes, const gim::inet_socket_address& from);
  void fail_receive(std::uint16_t port);
  std::size_t pending_receives(std::uint16_t port) const;
  bool is_bound(std::uint16_t port) const { return socket_at(port) != nullptr; }

  /// What the UDP sockets sent.
  std::vector<datagram> sent;
  /// How many more sends succeed.
  std::size_t sends_allowed = SIZE_MAX;

  void post(gim::runnable* task) override { tasks_.emplace_back(task); }
  gim::udp_socket* create_udp_socket() override;
  gim::timer* create_periodic_timer() override;

  // The engine has no use for the rest.
  void start() override {}
  void stop() override {}
  void stop_with_timeout(int) override {}
  void join() override {}
  gim::name_resolver* create_name_resolver() override { return nullptr; }
  gim::tcp_socket* create_tcp_socket() override { return nullptr; }
  gim::tcp_acceptor* create_tcp_acceptor() override { return nullptr; }
  gim::timer* create_once_timer() override { return nullptr; }
  boost::asio::io_context& get_io_service() override { throw std::logic_error("this loop is not Asio's"); }
  gim::udp_socket* create_udp_socket_from_handle(int) override { return nullptr; }
  gim::tcp_socket* create_tcp_socket_from_handle(int) override { return nullptr; }
  gim::tcp_acceptor* create_tcp_acceptor_from_handle(int) override { return nullptr; }

 private:
  class simulated_timer;
  class simulated_socket;

  simulated_socket* socket_at(std::uint16_t port) const;

  std::chrono::nanoseconds now_ = std::chrono::hours(1);
  std::set<std::pair<std::chrono::nanoseconds, simulated_timer*>> deadlines_;
  std::set<simulated_socket*> open_sockets_;
  std::deque<gim::ref_ptr<gim::runnable>> tasks_;
};
