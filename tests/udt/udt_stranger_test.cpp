// What a stranger gets from the acceptor over real UDP, where the source address of a datagram is all it can go by.

#include <gtest/gtest.h>
#include <netinet/udp.h>
#include <unistd.h>

#include "foundation/library.h"
#include "log/log.h"
#include "log/log_service_impl.h"
#include "support/plain_sockets.h"
#include "support/recording_filter.h"
#include "support/running_loop.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_service_impl.h"
#include "udt/wire.h"

namespace {

using gim::inet_socket_address;

/// An acceptor on a real loop, which counts the connections that it reports.
class acceptor_on_loopback : public testing::Test, gim::tcp_acceptor_listener {
 protected:
  acceptor_on_loopback() {
    loop_.run([&] {
      service_ = udt_service_impl::create(loop_.get());
      acceptor_ = service_->create_acceptor();
      acceptor_->set_listener(this);
      do port_ = support::free_udp_port();
      while (!acceptor_->open(port_, false));
    });
  }

  ~acceptor_on_loopback() override {
    loop_.run([&] {
      service_.reset();
      acceptor_.reset();
    });
  }

  void say(support::udp_endpoint& from, std::uint32_t request_type, std::uint32_t socket_id, std::uint32_t cookie) {
    constexpr std::uint32_t first_sequence = 77;
    const wire::words request = {wire::handshake, 0,      0, 0, 4, 1, first_sequence, 1500, 8192, request_type,
                                 socket_id,       cookie, 0, 0, 0, 0};
    from.send_to(wire::encode(request), inet_socket_address::loopback(port_));
  }

  /// The next reply that `to` gets.
  static wire::words reply(support::udp_endpoint& to) { return wire::decode(to.receive().bytes); }

  std::uint32_t ask_for_cookie(support::udp_endpoint& from, std::uint32_t socket_id) {
    say(from, 1, socket_id, 0);
    return reply(from).at(wire::cookie);
  }

  std::uint16_t port() const { return port_; }

  int accepted() {
    return loop_.run([&] { return accepted_; });
  }

 private:
  void on_socket_accept(gim::tcp_acceptor*, gim::tcp_socket*, const inet_socket_address&) override { ++accepted_; }

  int accepted_ = 0;
  std::uint16_t port_ = 0;
  gim::ref_ptr<udt_service> service_;
  gim::ref_ptr<udt_acceptor> acceptor_;
  support::running_loop loop_;
};

TEST_F(acceptor_on_loopback, answers_no_second_request_whose_cookie_it_did_not_give_to_that_address) {
  constexpr std::uint32_t constant_of_old = 0x5241'564F;
  support::udp_endpoint asker;
  const std::uint32_t cookie = ask_for_cookie(asker, 1);
  support::udp_endpoint other_port;
  support::udp_endpoint other_address(asker.port(), "127.0.0.2");
  const struct {
    const char* name;
    support::udp_endpoint& from;
    std::uint32_t cookie;
  } cases[] = {
      {"a fixed cookie", other_port, constant_of_old},
      {"a fixed cookie, from the asker", asker, constant_of_old},
      {"a cookie given to another port", other_port, cookie},
      {"a cookie given to another address", other_address, cookie},
  };
  std::uint32_t socket_id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    say(c.from, wire::minus_1, ++socket_id, c.cookie);
    // Datagrams on loopback keep their order, so an answer to the forgery would come before the answer to this.
    say(c.from, 1, ++socket_id, 0);
    EXPECT_EQ(reply(c.from).at(wire::request_type), 1U) << "the forgery was answered";
    EXPECT_EQ(accepted(), 0);
  }

  say(asker, wire::minus_1, ++socket_id, cookie);
  EXPECT_EQ(reply(asker).at(wire::request_type), wire::minus_1);
  EXPECT_EQ(accepted(), 1);
}

// Each answer to port 0 would fail, and a line for each failure would roll the log's history away within a minute.
TEST_F(acceptor_on_loopback, writes_a_few_lines_at_most_for_a_flood_of_first_requests_from_port_0) {
  const int forger = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);  // a UDP socket cannot send from port 0
  if (forger < 0) GTEST_SKIP() << "forging a source port takes the right to open raw sockets";
  const gim::ref_ptr<support::recording_filter> log = new support::recording_filter;
  gim::global_log_service().store(new gim::log_service_impl);
  gim::installed_log_service()->add_filter(log.get());

  const wire::words request = {wire::handshake, 0, 0, 0, 4, 1, 77, 1500, 8192, 1, 1, 0, 0, 0, 0, 0};
  udphdr header{};
  header.uh_dport = htons(port());
  header.uh_ulen = htons(sizeof header + request.size() * 4);  // no checksum, which IPv4 allows
  const std::string datagram =
      std::string(reinterpret_cast<const char*>(&header), sizeof header) + wire::encode(request);
  const inet_socket_address to = inet_socket_address::loopback(port());
  constexpr int flood = 20'000;
  int sent = 0;
  for (int i = 0; i < flood; ++i) {
    sent += sendto(forger, datagram.data(), datagram.size(), 0, to.const_sockaddr_ptr(), to.sockaddr_length()) ==
            static_cast<ssize_t>(datagram.size());
  }
  close(forger);
  EXPECT_EQ(sent, flood);
  // Datagrams on loopback keep their order, so the flood has been handled once a request is answered. One that finds
  // the acceptor's buffer still full is dropped, and is asked again.
  support::udp_endpoint asker;
  const auto deadline = std::chrono::steady_clock::now() + support::patience;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    say(asker, 1, 1, 0);
    answered = asker.try_receive(std::chrono::milliseconds(100)).has_value();
  }
  EXPECT_TRUE(answered);

  int lines = 0;
  for (; !log->lines.empty(); log->lines.pop()) ++lines;
  EXPECT_LE(lines, 2);
  gim::global_log_service().store(nullptr);
}

}  // namespace
