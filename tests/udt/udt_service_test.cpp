#include <algorithm>

#include "udt/scripted_peer.h"

namespace {

using udt_services = scripted_peer;

TEST_F(udt_services, keep_one_channel_for_a_port_whose_first_acceptor_gets_the_handshakes) {
  const gim::ref_ptr<udt_acceptor> second = service->create_acceptor();
  EXPECT_TRUE(second->open(port, false));
  establish();

  const gim::ref_ptr<udt_service> other_service = udt_service_impl::create(loop.get());
  const gim::ref_ptr<udt_acceptor> other = other_service->create_acceptor();
  EXPECT_FALSE(other->open(port, true));
  EXPECT_FALSE(other_service->create_socket()->bind_port(port));
  service.reset();
  EXPECT_TRUE(other->open(port, false));
}

TEST_F(udt_services, keep_100_receives_pending_through_errors_and_rubbish) {
  make_socket();
  socket->bind_port(port + 1);
  loop->fail_receive(port + 1);
  loop->inject(port + 1, "short", peer);
  loop->inject(port + 1, wire::encode(handshake(0, 1, peer_id, 0)), peer);  // this port has no acceptor
  EXPECT_EQ(loop->pending_receives(port + 1), 100U);
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(udt_services, give_ids_that_no_other_socket_has_and_admit_nobody_when_100_draws_find_none) {
  const std::uint32_t cookie = ask_for_cookie();
  const auto taken = static_cast<std::uint32_t>(service->create_socket()->native_handle());
  // 0 names no socket, and the 32nd bit is not part of an id.
  const std::uint32_t refused[] = {0, taken, taken | 0x8000'0000};
  const auto refuse = [&](int times) {
    draws.clear();
    for (int i = 0; i < times; ++i) draws.push_back(refused[i % 3]);
    draws.push_back(77);
  };
  refuse(99);
  EXPECT_EQ(service->create_socket()->native_handle(), 77);
  refuse(100);
  EXPECT_EQ(service->create_socket()->native_handle(), 0);

  refuse(100);
  say(handshake(0, wire::minus_1, peer_id, cookie));
  EXPECT_THAT(heard(), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(udt_services, draw_other_ids_and_first_numbers_than_a_service_made_at_the_same_moment) {
  const gim::ref_ptr<udt_socket> mine = service->create_socket();
  const gim::ref_ptr<udt_service> twin = udt_service_impl::create(loop.get());
  const gim::ref_ptr<udt_socket> twins = twin->create_socket();
  EXPECT_NE(mine->native_handle(), twins->native_handle());
  EXPECT_NE(mine->get_state().initial_sequence_number, twins->get_state().initial_sequence_number);
}

TEST_F(udt_services, leave_the_process_random_generator_to_its_host) {
  constexpr unsigned host_seed = 7;
  std::srand(host_seed);
  const int promised = std::rand();
  std::srand(host_seed);
  const gim::ref_ptr<udt_service> other = udt_service_impl::create(loop.get());
  establish();
  make_socket();
  socket->connect(peer);
  socket->close();
  EXPECT_EQ(std::rand(), promised);
}

TEST_F(udt_services, let_go_of_a_socket_that_was_closed_or_has_lost_its_peer) {
  const std::function<void()> ends[] = {[&] { socket->close(); }, [&] { say_shutdown(); }, [&] { loop->advance(31s); }};
  for (const auto& end : ends) {
    heard();
    establish();
    end();
    EXPECT_EQ(service->find_socket(socket->native_handle()), nullptr);
    loop->advance(2 * tick);  // a close's last two shutdown copies
    EXPECT_EQ(socket->ref_count(), 1);
  }
}

TEST_F(udt_services, let_an_id_rest_for_2_s_before_another_socket_draws_it) {
  constexpr std::uint32_t id = 7, other_id = 8;
  draws = {id};
  make_socket();
  socket->close();
  auto rested = 0ms;
  for (const auto rest : {1900ms, 2000ms}) {
    loop->advance(rest - std::exchange(rested, rest));
    draws = {id, other_id};
    const gim::ref_ptr<udt_socket> next = service->create_socket();
    EXPECT_EQ(next->native_handle(), rest == 2000ms ? id : other_id) << rest.count() << " ms";
  }
}

TEST_F(udt_services, keep_a_reused_id_from_the_socket_that_had_it_before) {
  draws = {7};
  make_socket();
  socket->close();
  loop->advance(2s);
  draws = {7};
  const gim::ref_ptr<udt_socket> heir = service->create_socket();
  ASSERT_EQ(heir->native_handle(), socket->native_handle());

  socket->bind_port(port);
  EXPECT_FALSE(socket->connect(peer));
  socket->close();
  EXPECT_EQ(service->find_socket(heir->native_handle()), heir);
}

TEST_F(udt_services, say_goodbye_and_free_the_port_when_they_go_before_what_they_made) {
  establish();
  service.reset();
  EXPECT_FALSE(loop->is_bound(port));
  EXPECT_EQ(loop->ref_count(), 1);
  EXPECT_EQ(heard(), std::vector(3, words{wire::shutdown, 0, 0, peer_id}));

  socket->receive(10);
  acceptor->expire_sessions();
  EXPECT_FALSE(socket->send("x", 1) || socket->bind_port(port) || socket->connect(peer) || acceptor->open(port, false));
  loop->advance(60s);
  EXPECT_THAT(events(), IsEmpty());
}

/// Raises one kind of event, inside which the listener drops every reference that it has.
class releasing_everything : public scripted_peer, public testing::WithParamInterface<const char*> {};

TEST_P(releasing_everything, is_safe_inside_the_event) {
  const std::string event = GetParam();
  if (event == "connect" || event == "failed") {
    make_socket();
    socket->connect(peer);
  } else if (event != "accept") {
    establish();
    socket->receive(10);
    if (event != "error") socket->send("x", 1);
  }
  inside_event = [&] {
    socket->detach_and_close();
    acceptor->close();
    socket.reset();
    acceptor.reset();
    service.reset();
  };

  if (event == "accept") say(handshake(0, wire::minus_1, peer_id, ask_for_cookie()));
  if (event == "connect") say(handshake(id(), wire::minus_1, peer_id, 0));
  if (event == "data") say_data(0, "x");
  if (event == "sent") say_ack(1);
  if (event == "shutdown" || event == "error") say_shutdown();
  loop->advance(60s);

  EXPECT_THAT(events(), SizeIs(1));
  EXPECT_FALSE(loop->is_bound(port));
  EXPECT_EQ(loop->ref_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(events, releasing_everything,
                         testing::Values("accept", "connect", "failed", "data", "sent", "shutdown", "silence", "error"),
                         [](const auto& info) { return info.param; });

}  // namespace
