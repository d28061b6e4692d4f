/*
 * Relays UDP datagrams between senders and one target on a single thread, and spoils them on the
 * way. Each round waits for a readable socket or the next due datagram, reads what has come in,
 * asks the direction concerned for arrival times, and files one copy per time in a map sorted by
 * time. Copies whose time has come are then sent and erased. The client list, the map and the
 * random state belong to that thread; others steer it only through the atomic cut flag and the
 * stop event.
 */
#include "support/lossy_forwarder.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "support/plain_sockets.h"

namespace support {
namespace {

using clock = std::chrono::steady_clock;

constexpr std::size_t ip_and_udp_headers = 28;
constexpr int socket_buffer_size = 4 * 1024 * 1024;
/// Keeps a burst on one socket from delaying the datagrams that are due.
constexpr int max_reads_in_a_row = 64;

udp_endpoint roomy_endpoint() {
  udp_endpoint endpoint;
  setsockopt(endpoint.handle(), SOL_SOCKET, SO_RCVBUF, &socket_buffer_size, sizeof socket_buffer_size);
  return endpoint;
}

/// Decides the fate of the datagrams that go one way.
class direction {
 public:
  direction(const link_conditions& conditions, std::uint64_t seed) : conditions_(conditions), random_(seed) {}

  /// When a datagram that enters now comes out: never, once or twice.
  std::vector<clock::time_point> arrivals(std::size_t size) {
    // All three are drawn before the first return, so each datagram takes the same share of the
    // random sequence, whatever becomes of it.
    const bool lost = happens(conditions_.loss);
    const bool duplicated = happens(conditions_.duplication);
    const bool reordered = happens(conditions_.reordering);
    // A lost datagram still goes through the bottleneck and takes up its sending time there.
    const auto departure = pass_bottleneck(size + ip_and_udp_headers);
    if (!departure || lost) return {};
    clock::time_point arrival = *departure + conditions_.delay;
    if (reordered) arrival += conditions_.reordering_delay;
    return std::vector(duplicated ? 2 : 1, arrival);
  }

 private:
  bool happens(double probability) { return std::bernoulli_distribution(probability)(random_); }

  // Measures the queue in time: busy_until_ is when the link will have sent all it accepted. At
  // 8,000,000 bit/s 1000 bytes take 1 ms; with 3 ms of backlog and 4000 queue_bytes, one more
  // departs after exactly 4 ms and fits, while the next would need 5 ms and is dropped, leaving
  // busy_until_ as it was.
  std::optional<clock::time_point> pass_bottleneck(std::size_t size) {
    const clock::time_point now = clock::now();
    if (conditions_.rate == 0) return now;
    const clock::time_point departure = std::max(now, busy_until_) + time_to_send(size);
    if (departure - now > time_to_send(conditions_.queue_bytes)) return std::nullopt;
    return busy_until_ = departure;
  }

  clock::duration time_to_send(std::size_t bytes) const {
    const std::chrono::duration<double> time(8.0 * static_cast<double>(bytes) / static_cast<double>(conditions_.rate));
    return std::chrono::round<clock::duration>(time);
  }

  link_conditions conditions_;
  std::mt19937_64 random_;
  clock::time_point busy_until_;
};

}  // namespace

class lossy_forwarder::worker {
 public:
  worker(std::uint16_t target_port, const link_conditions& conditions)
      : target_(gim::inet_socket_address::loopback(target_port)),
        outward_(conditions, conditions.seed),
        homeward_(conditions, ~conditions.seed) {}

  // The event wakes the thread even from a wait without a limit, and the thread must end before
  // the members it uses go.
  ~worker() {
    eventfd_write(stop_.handle(), 1);
    thread_.join();
  }

  std::uint16_t port() const { return front_.port(); }
  void cut() { cut_ = true; }
  void mend() { cut_ = false; }

 private:
  struct client {
    gim::inet_socket_address address;
    udp_endpoint back = roomy_endpoint();
  };

  // The descriptor in exit is borrowed; it stays open because clients are never removed while the
  // thread runs.
  struct flight {
    int exit;
    gim::inet_socket_address to;
    std::string bytes;
  };

  void run() {
    while (wait_for_work()) {
      read_from(front_, [&](const gim::inet_socket_address& from, std::string_view bytes) {
        launch(outward_, {client_at(from).back.handle(), target_, std::string(bytes)});
      });
      for (const client& each : clients_) {
        read_from(each.back, [&](const gim::inet_socket_address& from, std::string_view bytes) {
          // The socket is not connected, so others can send to it too; only the target's datagrams
          // go home.
          if (from == target_) launch(homeward_, {front_.handle(), each.address, std::string(bytes)});
        });
      }
      land_what_is_due();
    }
  }

  /// False when it is time to stop.
  bool wait_for_work() {
    // The stop event comes first because the result looks at the front entry.
    std::vector<pollfd> watched{{stop_.handle(), POLLIN, 0}, {front_.handle(), POLLIN, 0}};
    for (const client& each : clients_) watched.push_back({each.back.handle(), POLLIN, 0});
    timespec limit{};
    if (!flights_.empty()) {
      // An overdue datagram gives a zero wait, as ppoll rejects a negative one.
      const std::chrono::nanoseconds wait = std::max(flights_.begin()->first - clock::now(), clock::duration::zero());
      limit = {wait.count() / std::nano::den, wait.count() % std::nano::den};
    }
    ppoll(watched.data(), watched.size(), flights_.empty() ? nullptr : &limit, nullptr);
    return watched.front().revents == 0;
  }

  template <class Handler>
  static void read_from(const udp_endpoint& endpoint, Handler handle) {
    char bytes[65536];
    for (int i = 0; i < max_reads_in_a_row; ++i) {
      gim::inet_socket_address from;
      socklen_t length = from.sockaddr_length();
      const ssize_t size = recvfrom(endpoint.handle(), bytes, sizeof bytes, MSG_DONTWAIT, from.sockaddr_ptr(), &length);
      if (size < 0) return;
      handle(from, std::string_view(bytes, size));
    }
  }

  const client& client_at(const gim::inet_socket_address& address) {
    for (const client& each : clients_) {
      if (each.address == address) return each;
    }
    // A deque keeps references to its elements valid when it grows at the end.
    return clients_.emplace_back(client{address});
  }

  void launch(direction& way, const flight& datagram) {
    if (cut_) return;
    for (const clock::time_point arrival : way.arrivals(datagram.bytes.size())) flights_.emplace(arrival, datagram);
  }

  void land_what_is_due() {
    const auto not_due = flights_.upper_bound(clock::now());
    for (auto due = flights_.begin(); due != not_due; due = flights_.erase(due)) {
      const auto& [exit, to, bytes] = due->second;
      sendto(exit, bytes.data(), bytes.size(), 0, to.const_sockaddr_ptr(), to.sockaddr_length());
    }
  }

  const gim::inet_socket_address target_;
  const udp_endpoint front_ = roomy_endpoint();
  const descriptor stop_{eventfd(0, EFD_CLOEXEC)};
  direction outward_;
  direction homeward_;
  std::deque<client> clients_;
  std::multimap<clock::time_point, flight> flights_;
  std::atomic<bool> cut_{false};
  // Stays last: the thread starts here and uses the members above at once.
  std::thread thread_{[this] { run(); }};
};

lossy_forwarder::lossy_forwarder(std::uint16_t target_port, link_conditions conditions)
    : worker_(std::make_unique<worker>(target_port, conditions)) {}

// Defined here, where worker is complete, as unique_ptr needs that to delete it.
lossy_forwarder::~lossy_forwarder() = default;

std::uint16_t lossy_forwarder::port() const { return worker_->port(); }

void lossy_forwarder::cut() { worker_->cut(); }

void lossy_forwarder::mend() { worker_->mend(); }

}  // namespace support
