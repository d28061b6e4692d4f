#pragma once

#include <atomic>
#include <shared_mutex>

#include "proxy/socket.h"

namespace gim {

/// A blocking socket over the system's calls. It raises no signal, and the host's signals do not disturb it.
class bsd_socket final : public socket_base {
 public:
  /// Takes over `handle`, if there is one.
  explicit bsd_socket(int handle = no_handle) : socket_base(handle) {}
  /// A connection that nobody closed in good order was not finished, so a TCP leg that still resets on close is cut.
  ~bsd_socket() override { end(closing::as_armed); }

  /// In good order, even for a TCP leg armed to reset on close.
  void close() override { end(closing::in_good_order); }
  void abort() override { end(closing::cut); }
  bool listen(int backlog) override;
  bool open(int family, int type, int protocol) override;
  bool ioctl(int request, void* argument) override;
  bool setsockopt(int level, int name, const void* value, int length) override;
  bool local_address(socket_address& out) const override;
  bool remote_address(socket_address& out) const override;
  bool connect(const socket_address& peer) override;
  int send(const void* data, int size) override;
  int receive(void* buffer, int size) override;
  int accept(socket_address& peer) override;
  bool bind(const socket_address& local) override;
  bool is_connected() const override;
  bool drain() override;
  void abort_when_delivered() override;
  void await_reader(const socket& /*destination*/) override {}

 private:
  enum class closing { in_good_order, cut, as_armed };

  template <class Call>
  int with_descriptor(Call call) const;
  void end(closing how);

  /// Shared by every thread that is inside a call. A close waits for them to leave, since the system hands the
  /// descriptor's number to the next connection straight away.
  mutable std::shared_mutex in_use_;
  /// Set once a drain has ended the sending side.
  std::atomic<bool> sending_ended_ = false;
};

}  // namespace gim
