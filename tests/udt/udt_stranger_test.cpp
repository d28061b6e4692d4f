// What a stranger gets from the acceptor over real UDP, where the source address of a datagram is all it can go by.

#include <gtest/gtest.h>

#include "support/plain_sockets.h"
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

}  // namespace
