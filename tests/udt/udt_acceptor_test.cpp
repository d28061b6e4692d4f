#include <set>

#include "udt/scripted_peer.h"
#include "udt/udt_acceptor_impl.h"

namespace {

class accepting : public scripted_peer {
 protected:
  std::size_t record_count() const { return static_cast<udt_acceptor_impl&>(*acceptor).record_count(); }

  const std::uint32_t cookie = ask_for_cookie();
  const words second_request = handshake(0, wire::minus_1, peer_id, cookie);
};

TEST_F(accepting, answers_with_a_cookie_and_then_with_a_new_socket) {
  say({wire::handshake, 9, 9, 0, 5, 2, 77, 1400, 25600, 1, peer_id, 0, 11, 12, 13, 14}, "more");
  EXPECT_THAT(heard(), ElementsAre(words{wire::handshake, 0, 0, peer_id, 5, 2, 77, 1400, 25600, 1, peer_id, cookie, 11,
                                         0, 0, 0}));
  EXPECT_THAT(events(), IsEmpty());

  std::uint32_t requester = peer_id;
  for (const std::uint32_t request_type : {wire::minus_1, wire::minus_2, 0U}) {
    say(handshake(0, request_type, ++requester, cookie));
    ASSERT_THAT(events(), ElementsAre("accept"));
    EXPECT_THAT(heard(), ElementsAre(handshake(requester, wire::minus_1, id(), cookie)));
  }
}

TEST_F(accepting, agrees_to_no_larger_segment_than_its_sockets_take) {
  const struct { std::uint32_t asked, agreed; } cases[] = {{9000, 1500}, {1501, 1500}, {1500, 1500}, {1400, 1400}};
  std::uint32_t requester = peer_id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    words first_request = handshake(0, 1, ++requester, 0);
    first_request[wire::segment_size] = c.asked;
    say(first_request);
    const words cookie_reply = heard().at(0);
    EXPECT_EQ(cookie_reply[wire::segment_size], c.agreed);

    words second = handshake(0, wire::minus_1, requester, cookie_reply[wire::cookie]);
    second[wire::segment_size] = c.asked;
    say(second);
    EXPECT_EQ(heard().at(0)[wire::segment_size], c.agreed);
  }
  EXPECT_THAT(events(), SizeIs(std::size(cases)));
}

// A segment that cannot carry a handshake leaves no sensible piece of the stream for a data packet.
TEST_F(accepting, refuses_a_requester_whose_segments_are_too_small_for_a_handshake) {
  const std::uint32_t cookie = ask_for_cookie();
  for (const std::uint32_t stated : {91u, 44u, 0u, wire::minus_1}) {
    SCOPED_TRACE(stated);
    words first_request = handshake(0, 1, peer_id, 0);
    first_request[wire::segment_size] = stated;
    say(first_request);
    words second = handshake(0, wire::minus_1, peer_id, cookie);
    second[wire::segment_size] = stated;
    say(second);
    EXPECT_THAT(heard(), IsEmpty());
  }
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(accepting, ignores_what_is_no_proper_request) {
  words other_type = second_request;
  other_type[wire::kind] = wire::keep_alive;
  say(other_type);
  say(handshake(0, wire::minus_1, peer_id, cookie + 1));
  say(handshake(0, 1, 0, 0));  // its reply would be addressed to an acceptor
  for (std::size_t size = 0; size < 64; ++size) say({}, wire::encode(second_request).substr(0, size));

  acceptor->close();
  EXPECT_FALSE(acceptor->is_open());
  say(handshake(0, 1, peer_id, 0));
  say(second_request);

  EXPECT_THAT(heard(), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(accepting, repeats_its_reply_to_a_repeated_request_for_as_long_as_the_connection_lives) {
  // To a second before the cookies change, so that the repeats come in the next step.
  loop->advance(udt_cookie_maker::step - loop->now() % udt_cookie_maker::step - 1s);
  say(second_request);
  const std::vector<words> reply = heard();
  for (const auto pause : {0s, 20s}) {
    loop->advance(pause);
    heard();
    ask_for_cookie();
    say(second_request);
    EXPECT_EQ(heard(), reply);
  }
  EXPECT_THAT(events(), ElementsAre("accept"));
}

TEST_F(accepting, tells_requesters_apart_by_address_id_and_first_sequence_number) {
  say(second_request);
  say(handshake(0, wire::minus_1, peer_id + 1, cookie));
  say(handshake(0, wire::minus_1, peer_id, cookie, 5));
  for (const gim::inet_socket_address& other :
       {gim::inet_socket_address(peer.network_ip(), 7001), gim::inet_socket_address::loopback(7001)}) {
    heard();
    peer = other;
    say(handshake(0, wire::minus_1, peer_id, ask_for_cookie()));
  }
  EXPECT_THAT(events(), SizeIs(5));
}

TEST_F(accepting, takes_a_cookie_back_only_from_the_address_that_it_went_to_and_only_for_two_steps) {
  const gim::inet_socket_address asker = peer;
  const struct {
    const char* name;
    gim::inet_socket_address from;
    std::chrono::seconds pause;
    bool accepted;
  } cases[] = {
      {"at once", asker, 0s, true},
      {"in the next step", asker, 60s, true},
      {"two steps later", asker, 120s, false},
      {"from another port", {asker.network_ip(), 7001}, 0s, false},
      {"from another address", gim::inet_socket_address::loopback(7000), 0s, false},
  };
  std::uint32_t requester = peer_id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer = asker;
    say(handshake(0, 1, ++requester, 0));
    const std::uint32_t given = heard().at(0).at(wire::cookie);
    loop->advance(c.pause);
    heard();
    peer = c.from;
    say(handshake(0, wire::minus_1, requester, given));
    EXPECT_THAT(heard(), SizeIs(c.accepted ? 1 : 0));
    EXPECT_THAT(events(), SizeIs(c.accepted ? 1 : 0));
  }
}

TEST_F(accepting, gives_each_address_a_cookie_of_its_own_that_no_other_acceptor_would_give) {
  const gim::ref_ptr<udt_acceptor> other_acceptor = service->create_acceptor();
  ASSERT_TRUE(other_acceptor->open(port + 1, false));
  loop->inject(port + 1, wire::encode(handshake(0, 1, peer_id, 0)), peer);
  const std::uint32_t from_the_other_acceptor = heard().at(0).at(wire::cookie);
  peer = {peer.network_ip(), 7001};
  const std::uint32_t for_another_port = ask_for_cookie();
  peer = gim::inet_socket_address::loopback(7000);
  const std::uint32_t for_another_address = ask_for_cookie();
  const std::set<std::uint32_t> cookies = {cookie, from_the_other_acceptor, for_another_port, for_another_address};
  EXPECT_EQ(cookies.size(), 4U);
  other_acceptor->close();
}

TEST_F(accepting, revives_a_closed_connection_only_for_a_requester_that_starts_over) {
  say(second_request);
  socket->close();
  say(second_request);
  EXPECT_THAT(events(), ElementsAre("accept"));
  heard();
  establish();
}

TEST_F(accepting, answers_no_handshake_from_a_source_that_no_reply_could_reach) {
  const std::uint32_t any = 0, broadcast = 0xFFFF'FFFF, multicast = 0xE000'0000, last_multicast = 0xEFFF'FFFF;
  const gim::inet_socket_address sources[] = {{peer.network_ip(), 0},
                                              {htonl(any), peer.port()},
                                              {htonl(broadcast), peer.port()},
                                              {htonl(multicast), peer.port()},
                                              {htonl(last_multicast), peer.port()}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.to_string());
    loop->inject(port, wire::encode(handshake(0, 1, peer_id, 0)), source);
    EXPECT_THAT(loop->sent, IsEmpty());
  }
  for (const std::uint32_t neighbour : {multicast - 1, last_multicast + 1}) {
    loop->inject(port, wire::encode(handshake(0, 1, peer_id, 0)), {htonl(neighbour), peer.port()});
  }
  EXPECT_THAT(loop->sent, SizeIs(2));
}

TEST_F(accepting, stays_small_and_in_service_under_a_flood_of_first_requests) {
  for (std::uint32_t stranger = 1; stranger <= 5000; ++stranger) say(handshake(0, 1, stranger, 0));
  EXPECT_THAT(heard(), SizeIs(5000));
  EXPECT_LE(record_count(), 1024U);
  establish();
  socket->close();

  loop->advance(10'001ms);
  say(handshake(0, 1, 1, 0));
  EXPECT_EQ(record_count(), 1U);
}

TEST_F(accepting, refuses_second_requests_beyond_its_records_until_they_expire) {
  inside_event = [&] { socket->close(); };
  for (std::uint32_t stranger = 1; stranger <= 66'000; ++stranger) {
    say(handshake(0, wire::minus_1, stranger, cookie));
    loop->sent.clear();
  }
  EXPECT_EQ(events().size(), 65'536U);
  loop->advance(10'001ms);
  loop->sent.clear();  // the rest of the closed sockets' shutdown copies
  establish();
}

TEST_F(accepting, takes_31_bits_of_the_first_sequence_number) {
  say(handshake(0, wire::minus_1, peer_id, cookie, first_sequence | 0x8000'0000));
  socket->receive(10);
  say_data(0, "x");
  EXPECT_THAT(events(), ElementsAre("accept", "data x"));
}

TEST_F(accepting, leaves_a_handshake_for_an_accepted_socket_unanswered) {
  const std::uint32_t cookie_given = ask_for_cookie();
  establish();
  for (const std::uint32_t request_type : {1U, 0U, wire::minus_1, wire::minus_2}) {
    SCOPED_TRACE(request_type);
    say(handshake(id(), request_type, peer_id, cookie_given));
    EXPECT_THAT(heard(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
  }
}

// As forged second requests could make them: two sockets accepted on two ports, each in the other's name.
TEST_F(accepting, leaves_two_accepted_sockets_that_are_each_others_peers_silent_when_fed_each_others_handshakes) {
  constexpr std::uint16_t other_port = port + 1;
  constexpr std::uint32_t cookie_of_both = 42;
  const gim::ref_ptr<udt_socket> sockets[] = {service->create_socket(), service->create_socket()};
  const std::uint16_t ports[] = {port, other_port};
  for (int i = 0; i < 2; ++i) {
    udt_handshake request;
    request.initial_sequence_number = first_sequence;
    request.request_type = udt_handshake::response;
    request.socket_id = sockets[1 - i]->native_handle();
    request.syn_cookie = cookie_of_both;
    sockets[i]->attach(service->get_channel(ports[i], nullptr), gim::inet_socket_address::loopback(ports[1 - i]),
                       {udt_control_type::handshake, 0}, request);
  }
  // Whatever one port sends, the other gets, until neither has anything more to say.
  const auto relay = [&] {
    constexpr std::size_t enough = 1000;
    std::size_t relayed = 0;
    while (!loop->sent.empty() && relayed < enough) {
      for (const auto& datagram : std::exchange(loop->sent, {})) {
        const std::uint16_t to = datagram.to.port();
        loop->inject(to, datagram.bytes, gim::inet_socket_address::loopback(to == port ? other_port : port));
        ++relayed;
      }
      loop->run_tasks();
    }
    return relayed;
  };

  for (const std::uint32_t request_type : {1U, 0U, wire::minus_1, wire::minus_2}) {
    SCOPED_TRACE(request_type);
    const std::uint32_t here = sockets[0]->native_handle();
    const std::uint32_t there = sockets[1]->native_handle();
    loop->inject(port, wire::encode(handshake(here, request_type, there, cookie_of_both)),
                 gim::inet_socket_address::loopback(other_port));
    loop->run_tasks();
    EXPECT_EQ(relay(), 0U);
  }
}

}  // namespace
