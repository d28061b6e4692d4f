#include "udt/simulated_loop.h"

#include <algorithm>
#include <stdexcept>

#include "asio/timer.h"
#include "asio/udp_socket.h"

class simulated_loop::simulated_timer final : public gim::object_impl<gim::timer> {
 public:
  explicit simulated_timer(simulated_loop& loop) : loop_(loop) {}
  ~simulated_timer() override { stop(); }

  void fire() {
    const gim::ref_ptr<gim::timer> self = this;
    schedule(deadline_ + std::chrono::milliseconds(interval_ms_));  // from the deadline, so that missed ticks catch up
    if (listener_) listener_->on_timer_elapsed(this);
  }

  bool start(int interval_ms) override {
    interval_ms_ = interval_ms;
    return schedule(loop_.now_ + std::chrono::milliseconds(interval_ms));
  }

  void stop() override { loop_.deadlines_.erase({deadline_, this}); }
  void set_listener(gim::timer_listener* listener) override { listener_ = listener; }
  void reset_listener() override { listener_ = nullptr; }

  void set_callback(std::function<void(gim::timer*)>) override {}
  void reset_callback() override {}
  bool is_started() const override { return false; }
  int get_interval() const override { return 0; }
  std::int64_t get_times() const override { return 0; }
  std::int64_t get_elapsed() const override { return 0; }

 private:
  bool schedule(std::chrono::nanoseconds deadline) {
    stop();
    deadline_ = deadline;
    return loop_.deadlines_.emplace(deadline_, this).second;
  }

  simulated_loop& loop_;
  gim::timer_listener* listener_ = nullptr;
  int interval_ms_ = 0;
  std::chrono::nanoseconds deadline_{};
};

class simulated_loop::simulated_socket final : public gim::object_impl<gim::udp_socket> {
 public:
  explicit simulated_socket(simulated_loop& loop) : loop_(loop) {}
  ~simulated_socket() override { close(); }

  /// The size of the oldest pending receive, which is then no longer pending.
  std::size_t take_receive() {
    const std::size_t size = receives.at(0);
    receives.pop_front();
    return size;
  }

  bool open(std::uint16_t port) override {
    if (loop_.is_bound(port)) return false;
    port_ = port;
    return loop_.open_sockets_.insert(this).second;
  }

  bool send_to(const void* data, std::size_t size, const gim::socket_address& to) override {
    if (!is_open() || loop_.sends_allowed == 0) return false;
    --loop_.sends_allowed;
    loop_.sent.push_back({{static_cast<const char*>(data), size}, *gim::inet_socket_address::from(to)});
    return true;
  }

  bool is_open() const override { return loop_.socket_at(port_) == this; }
  void close() override { loop_.open_sockets_.erase(this); }
  void detach_and_close() override { close(); }
  void receive(std::size_t max_size) override { receives.push_back(max_size); }
  gim::inet_socket_address local_address() const override { return gim::inet_socket_address::any(port_); }
  bool get_local_address(gim::socket_address& out) const override { return local_address().copy_to(out); }
  void set_receive_buffer_size(int) override {}
  void set_listener(gim::udp_socket_listener* next) override { listener = next; }
  void reset_listener() override { listener = nullptr; }

  gim::udp_socket_listener* listener = nullptr;
  std::deque<std::size_t> receives;

 private:
  simulated_loop& loop_;
  std::uint16_t port_ = 0;
};

gim::udp_socket* simulated_loop::create_udp_socket() { return new simulated_socket(*this); }

gim::timer* simulated_loop::create_periodic_timer() { return new simulated_timer(*this); }

void simulated_loop::advance(std::chrono::nanoseconds time) {
  const std::chrono::nanoseconds end = now_ + time;
  run_tasks();
  while (!deadlines_.empty() && deadlines_.begin()->first <= end) {
    now_ = std::max(now_, deadlines_.begin()->first);
    deadlines_.begin()->second->fire();
    run_tasks();
  }
  now_ = end;
}

void simulated_loop::run_tasks() {
  for (; !tasks_.empty(); tasks_.pop_front()) tasks_.front()->run();
}

simulated_loop::simulated_socket* simulated_loop::socket_at(std::uint16_t port) const {
  const auto found = std::find_if(open_sockets_.begin(), open_sockets_.end(),
                                  [&](const simulated_socket* each) { return each->local_address().port() == port; });
  return found == open_sockets_.end() ? nullptr : *found;
}

void simulated_loop::inject(std::uint16_t port, const std::string& bytes, const gim::inet_socket_address& from) {
  const gim::ref_ptr<simulated_socket> socket = socket_at(port);
  if (!socket) throw std::logic_error("the port is not open");
  // A block of exactly this size, so that AddressSanitizer sees a read past the datagram's end.
  const std::vector<std::uint8_t> cut(bytes.data(), bytes.data() + std::min(bytes.size(), socket->take_receive()));
  socket->listener->on_socket_receive(socket.get(), cut.data(), cut.size(), from);
}

void simulated_loop::fail_receive(std::uint16_t port) {
  simulated_socket* socket = socket_at(port);
  socket->take_receive();
  socket->listener->on_socket_receive_failed(socket, ECONNREFUSED);
}

std::size_t simulated_loop::pending_receives(std::uint16_t port) const { return socket_at(port)->receives.size(); }
