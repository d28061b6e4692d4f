#pragma once

#include <cstdint>
#include <memory>

#include "asio/io_service.h"
#include "udt/udt_service.h"

class udt_channel;

/// The service as its channels, acceptors and sockets see it. All results are borrowed.
class inner_udt_service : public udt_service {
 public:
  virtual gim::io_service* get_io_service() = 0;
  /// Stops routing packets to `socket` and lets go of it. Its id is free for another.
  virtual void remove_socket(udt_socket* socket) = 0;
  /// Stops routing packets to `socket`, but holds on to it. Its id is free for another.
  virtual void unroute_socket(udt_socket* socket) = 0;
  virtual udt_socket* find_socket(int id) = 0;
  /// The channel of a local port, or null, with errno telling why, when the port cannot be opened. `acceptor` gets the
  /// port's handshakes only when this call opens the port.
  virtual udt_channel* get_channel(std::uint16_t port, udt_acceptor* acceptor) = 0;
  /// Holds `socket` and routes its id to it. False when it has no id, or another socket has that id by now.
  virtual bool add_socket(udt_socket* socket) = 0;
  /// Whether another socket that the service holds starts its data from `number`. A peer tells the connections that
  /// come from one port apart by their first numbers as well as their ids, and may join two that share one.
  virtual bool is_initial_sequence_taken(const udt_socket* socket, std::int32_t number) const = 0;
  /// A first sequence number from all 31 bits, which no stranger can foretell.
  virtual std::int32_t draw_initial_sequence() = 0;
};

/// The way back to the service, for the objects that it made and that may outlive it.
class udt_service_link {
 public:
  explicit udt_service_link(inner_udt_service* service) : service_(std::make_shared<inner_udt_service*>(service)) {}

  /// Null once the service's destruction has begun.
  gim::ref_ptr<inner_udt_service> lock() const { return *service_; }
  /// Cuts this link and all its copies.
  void cut() { *service_ = nullptr; }

 private:
  std::shared_ptr<inner_udt_service*> service_;
};
