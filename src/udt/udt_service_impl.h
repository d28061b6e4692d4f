#pragma once

#include <deque>
#include <map>
#include <unordered_set>

#include "foundation/clock.h"
#include "foundation/unpredictable_numbers.h"
#include "log/log.h"
#include "udt/inner_udt_service.h"
#include "udt/udt_clock.h"
#include "udt/udt_random.h"

/// Keeps one channel for each local UDP port, and the table that routes packets to sockets by their id.
class udt_service_impl final : public gim::object_impl<inner_udt_service> {
 public:
  /// A new service with a count of 0. May be called on any thread. Each service draws from its own `random`, so that
  /// two made at the same moment draw apart.
  static udt_service_impl* create(gim::io_service* io_service, udt_clock clock = monotonic_now,
                                  udt_random random = gim::unpredictable_numbers());
  ~udt_service_impl() override;

  bool start() override { return true; }
  void stop() override {}
  udt_acceptor* create_acceptor() override;
  udt_socket* create_socket() override;

  gim::io_service* get_io_service() override { return io_service_.get(); }
  void remove_socket(udt_socket* socket) override;
  void unroute_socket(udt_socket* socket) override;
  udt_socket* find_socket(int id) override;
  udt_channel* get_channel(std::uint16_t port, udt_acceptor* acceptor) override;
  bool add_socket(udt_socket* socket) override;
  bool is_initial_sequence_taken(const udt_socket* socket, std::int32_t number) const override;
  std::int32_t draw_initial_sequence() override;

  /// Routes one more id to a socket that the service holds, for the rest of the service's life. Returns that id, or 0.
  int register_socket_id(udt_socket* socket);

 private:
  udt_service_impl(gim::io_service* io_service, udt_clock clock, udt_random random);

  int draw_socket_id();

  gim::ref_ptr<gim::logger> logger_ = gim::get_logger("udt_service_impl");
  gim::ref_ptr<gim::io_service> io_service_;
  udt_clock clock_;
  udt_random random_;
  udt_service_link link_{this};
  std::map<int, gim::ref_ptr<udt_channel>> channels_;
  std::map<udt_socket*, gim::ref_ptr<udt_socket>> sockets_;
  std::map<int, gim::ref_ptr<udt_socket>> sockets_by_id_;
  /// Ids that left the table lately, oldest first, with the time when they did. Late packets of their connections, the
  /// later shutdown copies of a close among them, would end a new connection that had the same id.
  std::deque<std::pair<std::chrono::nanoseconds, int>> resting_order_;
  /// Not a `std::set<int>`: the UDT library's copy of that template would bind to ours, in the same process.
  std::unordered_set<int> resting_ids_;
};
