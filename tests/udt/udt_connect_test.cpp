/*
 * Puts a socket through connecting, reconnecting and the end of a connection, against a peer whose
 * packets the tests write by hand and a loop whose clock they advance. Packets go in as lists of
 * words through say and come out through heard, while calls to the listener show up as strings in
 * events. Reading heard or events also empties it, so a bare call discards what earlier steps left
 * behind. The first group of tests begins with a request already sent, the second with a
 * connection already made.
 */
#include <algorithm>
#include <set>

#include "udt/scripted_peer.h"
#include "udt/udt_socket_impl.h"

namespace {

class connecting : public scripted_peer {
 protected:
  static constexpr std::uint32_t cookie = 0xC00C'1E00;

  void SetUp() override {
    make_socket();
    start_connect();
  }

  // The socket draws its first sequence number itself, so the number is read off the request for
  // the scripted replies to repeat. This also empties heard(), which leaves just the later
  // repetitions for a test to see.
  void start_connect() {
    ASSERT_TRUE(socket->connect(peer));
    const words sent = heard().back();
    first = sent.at(wire::first_sequence);
    asked_segment_size = sent.at(wire::segment_size);
  }

  // Addressed to id 0, because the peer's id is not known before its final reply.
  words request(std::uint32_t type, std::uint32_t with_cookie) { return handshake(0, type, id(), with_cookie, first); }
  // Echoes the socket's own id where the final reply carries peer_id.
  void say_cookie() { say(handshake(id(), 1, id(), cookie, first)); }
  void say_final_reply() { say(handshake(id(), wire::minus_1, peer_id, cookie, first)); }

  std::uint32_t first = 0;
  std::uint32_t asked_segment_size = 0;
};

TEST_F(connecting, repeats_each_step_of_the_handshake_until_it_is_answered) {
  loop->advance(2 * tick);
  EXPECT_EQ(heard(), std::vector(2, request(1, 0)));

  say_cookie();
  EXPECT_THAT(heard(), ElementsAre(request(wire::minus_1, cookie)));
  loop->advance(2 * tick);
  EXPECT_EQ(heard(), std::vector(2, request(wire::minus_1, cookie)));
  EXPECT_FALSE(socket->is_connected());
  EXPECT_FALSE(socket->send("x", 1));

  say_final_reply();
  EXPECT_TRUE(socket->is_connected());
  loop->advance(5s);
  EXPECT_THAT(events(), ElementsAre("connect"));
  // Requests must have stopped with the connection, so nothing but acknowledgements may follow in
  // these 5 seconds.
  for (const words& packet : heard()) EXPECT_EQ(packet[wire::kind], wire::ack);
}

TEST_F(connecting, starts_at_numbers_and_with_ids_drawn_from_all_31_bits) {
  constexpr std::size_t count = 16;
  std::set<std::uint32_t> firsts = {first};
  std::set<std::uint32_t> ids = {id()};
  for (std::size_t made = 1; made < count; ++made) {
    make_socket();
    start_connect();
    firsts.insert(first);
    ids.insert(id());
  }
  for (const auto& numbers : {firsts, ids}) {
    // A set drops duplicates, so a full size means that no number was drawn twice.
    EXPECT_EQ(numbers.size(), count);
    EXPECT_LE(*numbers.rbegin(), 0x7FFF'FFFFU);
    // Evenly drawn, all sixteen would stay below 2^29 once in 4^16 tries, and two below 2^17 even less often.
    EXPECT_GE(*numbers.rbegin(), 1U << 29);
    EXPECT_LE(std::count_if(numbers.begin(), numbers.end(), [](std::uint32_t number) { return number < 1U << 17; }), 1);
  }
  // The smallest id speaks for the whole set. Id 0 is what requests are addressed to, so no socket
  // may own it.
  EXPECT_NE(*ids.begin(), 0U);
}

TEST_F(connecting, fails_after_3_seconds_however_much_the_peer_talks) {
  // Asked for ahead of the connection, so that the early data below would reach the listener if it
  // were wrongly accepted.
  socket->receive(10);
  loop->advance(2s);
  heard();
  // A refusal does not end the attempt: it is answered with one more request, and the 3 seconds
  // run on.
  say(handshake(id(), 1002, id(), cookie, first));  // the library's refusal
  EXPECT_THAT(heard(), ElementsAre(request(wire::minus_2, cookie)));
  say({0, 0, 0, id()}, "early");
  say({first, 0, 0, id()}, "early");
  say_shutdown();
  // Brings the attempt to 2.999 s, so the next millisecond completes the 3 seconds exactly.
  loop->advance(999ms);
  EXPECT_THAT(events(), IsEmpty());
  heard();

  loop->advance(1ms);
  EXPECT_THAT(events(), ElementsAre("failed 110"));
  say_final_reply();
  loop->advance(60s);
  EXPECT_THAT(events(), IsEmpty());
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(connecting, counts_a_standstill_of_its_own_as_one_tick_of_its_3_seconds) {
  // The timer makes up for the ticks that it missed all at once; the replies may be taken before or after them.
  const struct {
    const char* name;
    bool replies_before_the_ticks;
    std::chrono::milliseconds replies_later;
    // Time on the socket's own count, in which the 70 s standstill weighs 200 ms: 1000 + 200 +
    // 1700 = 2900 ms. Waiting 1800 ms instead reaches 3000 ms, the limit, and 0 marks that row as
    // a failure.
    std::chrono::milliseconds took;
  } cases[] = {
      {"replies first", true, 0ms, 1200ms},
      {"ticks first", false, 0ms, 1200ms},
      {"replies 1.7 s later", false, 1700ms, 2900ms},
      {"no replies", false, 1800ms, 0ms},
  };
  // Silences the socket from SetUp, whose own failure would otherwise mix with the events of the
  // cases.
  socket->close();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_socket();
    start_connect();
    socket->receive(10);
    loop->advance(1s);
    loop->stand_still(70s);
    const auto reply = [&] {
      say_cookie();
      say_final_reply();
    };
    if (c.replies_before_the_ticks) reply();
    // Lets the overdue ticks run, even when the time to advance is 0.
    loop->advance(c.replies_later);
    if (!c.replies_before_the_ticks) {
      if (c.took == 0ms) {
        EXPECT_THAT(events(), ElementsAre("failed 110"));
        continue;
      }
      EXPECT_THAT(events(), IsEmpty());
      reply();
    }
    EXPECT_THAT(events(), ElementsAre("connect"));
    EXPECT_EQ(static_cast<udt_socket&>(*socket).connect_time(), c.took);
    socket->close();
  }
}

TEST_F(connecting, fails_without_the_wait_when_the_socket_has_no_channel_or_no_id) {
  const gim::ref_ptr<udt_socket> unbound = service->create_socket();
  const gim::ref_ptr<udt_socket> nameless = new udt_socket_impl(udt_service_link(service.get()), monotonic_now, 0);
  EXPECT_TRUE(nameless->bind_port(port));
  for (const auto& each : {unbound, nameless}) {
    each->set_listener(this);
    EXPECT_FALSE(each->is_open());
    EXPECT_FALSE(each->connect(peer));
    // Read before events(), this shows that the failure is not raised from inside connect, where
    // the caller may not expect it.
    EXPECT_THAT(raised, IsEmpty());
    EXPECT_THAT(events(), ElementsAre("failed 110"));
  }
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(connecting, ends_in_silence_when_the_socket_is_closed) {
  socket->close();
  say_final_reply();
  loop->advance(60s);
  EXPECT_THAT(events(), IsEmpty());
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(connecting, is_not_restarted_by_late_copies_of_the_replies) {
  // The final reply is enough by itself, although no cookie reply came before it.
  say_final_reply();
  say({first, 0, 0, id()}, "a");
  say_cookie();
  say_final_reply();
  // Joins up with the first byte only if the copies in between left the expected sequence number
  // alone.
  say({first + 1, 0, 0, id()}, "b");
  socket->receive(10);
  EXPECT_THAT(events(), ElementsAre("connect", "data ab"));
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(connecting, ignores_replies_that_agree_to_segments_too_small_for_a_handshake) {
  words cookie_reply = handshake(id(), 1, id(), cookie, first);
  // A handshake is 16 words, or 64 bytes, and the IPv4 and UDP headers add 28, so 91 is one byte
  // short.
  cookie_reply[wire::segment_size] = 91;
  say(cookie_reply);
  words final_reply = handshake(id(), wire::minus_1, peer_id, cookie, first);
  final_reply[wire::segment_size] = 91;
  say(final_reply);
  EXPECT_THAT(heard(), IsEmpty());
  EXPECT_FALSE(socket->is_connected());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(connecting, again_carries_nothing_over_from_the_earlier_connection) {
  words small_reply = handshake(id(), wire::minus_1, peer_id, cookie, first);
  small_reply[wire::segment_size] = 1000;
  say(small_reply);
  // The second round connects again without a close, so connect itself has to clear the old state.
  for (const bool close_first : {true, false}) {
    events();
    socket->send("old", 3);
    say({first, 0, 0, id()}, "old");
    socket->receive(1);  // one byte on its way to the listener, two in the queue
    if (close_first) {
      socket->close();
      socket->bind_port(port);
    }
    start_connect();
    EXPECT_EQ(asked_segment_size, 1500u) << "the size agreed before";
    say_final_reply();
    socket->receive(10);
    loop->advance(tick);
    // Acknowledgement number 1 at the new first number shows that both counts began afresh, and
    // its being alone shows that the unacknowledged old bytes are not sent again.
    EXPECT_THAT(heard(), ElementsAre(words{wire::ack, 1, 0, peer_id, first, 100'000, 10'000, 8190, 1, 1000}));
    // The increment moves past this packet, so that the old data of the next round follows it in
    // sequence on the same connection.
    say({first++, 0, 0, id()}, "new");
    EXPECT_THAT(events(), ElementsAre("connect", "data new"));
  }
}

using ending = connected_peer;

TEST_F(ending, by_a_close_tells_the_peer_now_and_on_each_of_the_next_two_ticks_and_is_silent_to_its_listener) {
  socket->send("x", 1);
  say_data(0, "x");
  socket->receive(10);  // its delivery is on its way
  heard();
  // Kept because the socket is gone by the time the late packet is addressed to it.
  const std::uint32_t closed_id = id();
  socket->close();
  // A second close must not add another shutdown to those counted below.
  socket->close();
  EXPECT_FALSE(socket->is_open() || socket->is_connected() || socket->is_sending() || socket->send("x", 1));
  socket.reset();  // as its owner lets go at once

  const words shutdown{wire::shutdown, 0, 0, peer_id};
  const auto acknowledges_the_x = [&](const words& packet) {
    // The size is checked first, since a shutdown has four words and no acknowledged sequence to
    // look at.
    return packet.size() > wire::ack_sequence && packet[wire::kind] == wire::ack &&
           packet[wire::ack_sequence] == sequence(1);
  };
  EXPECT_THAT(heard(), ElementsAre(testing::Truly(acknowledges_the_x), shutdown))
      << "one at once, after an acknowledgement of what came, which the peer would take for dropped";
  say({sequence(1), 0, 0, closed_id}, "late");
  for (int copy = 2; copy <= 3; ++copy) {
    loop->advance(tick);
    EXPECT_THAT(heard(), ElementsAre(shutdown)) << "copy " << copy;
  }
  loop->advance(60s);
  EXPECT_THAT(heard(), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(ending, by_detach_and_close_withholds_a_delivery_that_is_on_its_way) {
  say_data(0, "x");
  socket->receive(10);
  socket->detach_and_close();
  EXPECT_THAT(events(), IsEmpty());
  EXPECT_THAT(heard(), SizeIs(2)) << "the acknowledgement and the shutdown";
}

TEST_F(ending, by_a_close_with_nothing_new_to_acknowledge_says_only_goodbye) {
  say_data(0, "x");
  loop->advance(tick);  // which acknowledges it
  heard();
  socket->close();
  EXPECT_THAT(heard(), ElementsAre(words{wire::shutdown, 0, 0, peer_id}));
}

TEST_F(ending, by_the_peer_wakes_the_writer_at_once_and_reaches_the_reader_after_the_data) {
  say_data(0, "abc");
  socket->send("x", 1);
  heard();
  for (int copy = 0; copy < 3; ++copy) say_shutdown();
  EXPECT_FALSE(socket->is_connected() || socket->is_sending() || socket->send("x", 1));
  // Well past the 30 seconds of silence that end a connection, yet no second error comes, and the
  // reader hears nothing until it asks.
  loop->advance(90s);
  EXPECT_THAT(events(), ElementsAre("sent 0"));

  // Asks again from within each event, so three bytes read two at a time arrive as ab and c, and
  // the error follows on the next request.
  inside_event = [&] { socket->receive(2); };
  socket->receive(2);
  // The peer dropped the byte that it left unacknowledged, so it cut the stream short.
  EXPECT_THAT(events(), ElementsAre("data ab", "data c", "error " + std::to_string(ECONNRESET)));
  socket->close();
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(ending, by_the_peer_is_a_finish_only_once_it_has_acknowledged_every_byte) {
  socket->receive(10);
  socket->send("x", 1);
  // This acknowledgement makes the difference: without it the same shutdown is reported as
  // ECONNRESET.
  say_ack(1);
  say_shutdown();
  EXPECT_THAT(events(), ElementsAre("sent 1", "error 2"));
}

TEST_F(ending, by_the_peer_does_not_overtake_a_delivery) {
  socket->receive(10);
  loop->inject(port, wire::encode({sequence(0), 0, 0, id()}) + "last", peer);
  socket->receive(10);
  say_shutdown();
  EXPECT_THAT(events(), ElementsAre("data last", "error 2"));
}

TEST_F(ending, comes_after_30_seconds_in_which_nothing_at_all_was_heard) {
  socket->receive(10);
  loop->advance(29'900ms);
  say({wire::keep_alive, 0, 0, id()});
  loop->advance(29'900ms);
  // Data that cannot be delivered yet still counts as hearing from the peer. The three waits add
  // up to 89.799 s without an error.
  say_data(5, "out of sequence");
  loop->advance(29'999ms);
  // Comes from another address than the peer's, so it must not put off the end that is 1 ms away.
  loop->inject(port, wire::encode({wire::keep_alive, 0, 0, id()}), gim::inet_socket_address::loopback(1));
  EXPECT_THAT(events(), IsEmpty());

  // The millisecond completes the 30 seconds, and the extra tick leaves time for the socket to
  // notice.
  loop->advance(tick + 1ms);
  EXPECT_THAT(events(), ElementsAre("error 110"));
  EXPECT_FALSE(socket->is_connected());
  heard();
  loop->advance(60s);
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(ending, comes_after_30_seconds_in_which_the_peer_sent_nothing_but_handshakes) {
  socket->receive(10);
  const std::uint32_t cookie_given = ask_for_cookie();
  // Runs while waited is still 30 s, so the last advance ends beyond the limit.
  for (auto waited = 0ms; waited <= 30s; waited += tick) {
    say(handshake(id(), wire::minus_1, peer_id, cookie_given));
    // The same handshake addressed to id 0 instead of the socket, which must not count as a sign
    // of life either.
    say(handshake(0, wire::minus_1, peer_id, cookie_given));
    loop->advance(tick);
  }
  EXPECT_THAT(events(), ElementsAre("error 110"));
  EXPECT_FALSE(socket->is_connected());
}

}  // namespace
