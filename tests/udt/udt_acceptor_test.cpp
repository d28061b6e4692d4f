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
  peer = {peer.network_ip(), 7001};
  say(second_request);
  peer = gim::inet_socket_address::loopback(7001);
  say(second_request);
  EXPECT_THAT(events(), SizeIs(5));
}

TEST_F(accepting, revives_a_closed_connection_only_for_a_requester_that_starts_over) {
  say(second_request);
  socket->close();
  say(second_request);
  EXPECT_THAT(events(), ElementsAre("accept"));
  heard();
  establish();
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

TEST_F(accepting, leaves_a_handshake_for_an_accepted_socket_to_that_socket) {
  establish();
  say(handshake(id(), wire::minus_2, peer_id, 42));
  EXPECT_THAT(heard(), ElementsAre(handshake(peer_id, wire::minus_2, id(), 42)));
  EXPECT_THAT(events(), IsEmpty());
}

}  // namespace
