#pragma once

#include <shared_mutex>

#include "proxy/socket.h"

namespace gim {

/// A blocking socket over the system's calls. It raises no signal, and the host's signals do not disturb it.
class bsd_socket final : public socket_base {
 public:
  /// Takes over `handle`, if there is one.
  explicit bsd_socket(int handle = no_handle) : socket_base(handle) {}
  ~bsd_socket() override { close(); }

  void close() override { end(/*abortive=*/false); }
  void abort() override { end(/*abortive=*/true); }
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
  template <class Call>
  int with_descriptor(Call call) const;
  void end(bool abortive);

  /// Shared by every thread that is inside a call. A close waits for them to leave, since the system hands the
  /// descriptor's number to the next connection straight away.
  mutable std::shared_mutex in_use_;
};

}  // namespace gim
