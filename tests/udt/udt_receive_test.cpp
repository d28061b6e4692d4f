#include <cerrno>

#include "support/payload.h"
#include "udt/scripted_peer.h"
#include "udt/udt_receive_queue.h"

namespace {

class receiving : public connected_peer {
 protected:
  static words ack(std::uint32_t number, std::uint32_t packets) {
    return {wire::ack, number, 0, peer_id, sequence(packets), 100'000, 10'000, 8190, 1, 1000};
  }

  void say_ack2(std::uint32_t number) { say({wire::ack2, number, 0, id()}); }

  std::vector<words> heard_after(std::chrono::nanoseconds time) {
    loop->advance(time);
    return heard();
  }
};

TEST_F(receiving, delivers_later_and_in_pieces_of_the_size_asked_for) {
  say_data(0, "abcde");
  say_data(1, "");
  say_data(2, "fg");
  for (const std::size_t size : {2, 0, 2, 100}) socket->receive(size);
  EXPECT_THAT(raised, IsEmpty());
  EXPECT_THAT(events(), ElementsAre("data ab", "data ", "data cd", "data efg"));

  socket->receive(1);
  socket->receive(100);
  say_data(3, "");
  EXPECT_TRUE(socket->is_receiving());
  say_data(4, "hi");
  EXPECT_FALSE(socket->is_receiving());
  EXPECT_THAT(events(), ElementsAre("data h"));
}

TEST_F(receiving, delivers_a_mebibyte_at_most) {
  const std::string stream = support::payload(1100 * 1000);
  for (std::uint32_t i = 0; i < 1100; ++i) say_data(i, stream.substr(i * 1000, 1000));
  socket->receive(SIZE_MAX);
  EXPECT_EQ(support::difference(events().at(0), "data " + stream.substr(0, 1 << 20)), "");
}

TEST_F(receiving, takes_only_the_next_packet_whole_and_from_the_peer) {
  say_data(0, "a");
  say_data(0, "repeated");
  say_data(2, "early");
  say_data(1, std::string(4000, 'c'));  // longer than a receive
  say({sequence(1), 0, 0, 0}, "for nobody");
  for (const gim::inet_socket_address& stranger :
       {gim::inet_socket_address(peer.network_ip(), 7001), gim::inet_socket_address::loopback(peer.port())}) {
    loop->inject(port, wire::encode({sequence(1), 0, 0, id()}) + "forged", stranger);
    loop->inject(port, wire::encode({wire::shutdown, 0, 0, id()}), stranger);
  }
  say_data(1, "b");
  socket->receive(100);
  EXPECT_THAT(events(), ElementsAre("data ab"));
  EXPECT_THAT(heard(), IsEmpty());
}

TEST_F(receiving, takes_no_packet_larger_than_the_segment_size) {
  // What is left of 1500 bytes after the IPv4, UDP and UDT headers.
  constexpr std::size_t largest_payload = 1500 - 20 - 8 - 16;
  say_data(0, std::string(largest_payload + 1, 'x'));
  say_data(0, std::string(largest_payload, 'y'));
  socket->receive(SIZE_MAX);
  EXPECT_THAT(events(), ElementsAre("data " + std::string(largest_payload, 'y')));
}

TEST_F(receiving, drops_all_that_is_queued_on_a_close_though_a_delivery_has_taken_part_of_it) {
  say_data(0, "abc");
  say_data(1, "de");
  socket->receive(1);
  socket->close();
  socket->receive(100);
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(receiving, holds_8190_packets_however_small_and_takes_more_once_they_are_read) {
  for (std::uint32_t i = 0; i < 9000; ++i) say_data(i, "x");
  EXPECT_THAT(heard_after(tick), ElementsAre(ack(1, 8190)));
  socket->receive(2);
  for (std::uint32_t i = 8190; i < 9000; ++i) say_data(i, "x");
  EXPECT_THAT(heard_after(tick), ElementsAre(ack(2, 8192)));
}

TEST_F(receiving, acknowledges_on_each_tick_until_the_peer_confirms_the_latest_state) {
  say_data(0, "a");
  EXPECT_THAT(heard_after(2 * tick), ElementsAre(ack(1, 1), ack(2, 1)));
  say_data(1, "b");
  say_data(2, "c");
  say_ack2(2);
  say_ack2(99);
  EXPECT_THAT(heard_after(tick), ElementsAre(ack(3, 3)));
  say_ack2(3);
  say_ack2(1);  // older, though its sequence number is the larger one
  EXPECT_THAT(heard_after(10 * tick), IsEmpty());
}

TEST_F(receiving, nothing_sends_an_ack_every_5_seconds_whose_answers_keep_the_connection) {
  EXPECT_THAT(heard_after(tick), ElementsAre(ack(1, 0)));
  for (std::uint32_t number = 1; number < 20; ++number) {
    say_ack2(number);
    ASSERT_THAT(heard_after(4999ms), IsEmpty());
    ASSERT_THAT(heard_after(1ms), ElementsAre(ack(number + 1, 0)));
  }
}

TEST_F(receiving, remembers_few_of_the_acks_that_a_peer_never_answers) {
  for (int i = 0; i < 100; ++i) {
    say({wire::keep_alive, 0, 0, id()});
    loop->advance(10 * tick);
  }
  EXPECT_THAT(heard(), SizeIs(1000));
  EXPECT_LE(static_cast<udt_socket&>(*socket).get_state().ack_history.size(), 15U);
}

TEST_F(receiving, reports_the_rate_at_which_packets_arrive_in_or_out_of_sequence) {
  for (std::uint32_t i = 0; i < 12; ++i) {
    say_data(2 * i, "x");
    loop->advance(20us);
  }
  EXPECT_EQ(heard_after(tick).at(0).at(wire::receive_rate), 50'000U);
}

// Data is taken strictly in sequence, so what the peer sent may be missing when its shutdown comes: a packet that came
// early, one that found the queue full, one too large to take. The peer's resend would have brought it again, but a
// shutdown ends the stream short of it, and the reader must not take that for the whole.
class the_peers_shutdown : public scripted_peer {};

TEST_F(the_peers_shutdown, finishes_the_stream_only_when_nothing_that_the_peer_sent_is_missing) {
  const std::string cut = "error " + std::to_string(ECONNRESET);
  const std::string finish = "error 2";
  const auto fill_the_queue_and_one_more = [&] {
    for (std::uint32_t i = 0; i <= udt_receive_queue::max_packets; ++i) say_data(i, "x");
  };
  const std::string full_queue(udt_receive_queue::max_packets, 'x');
  const struct {
    const char* name;
    std::function<void()> peer_sends;
    std::string stream;
    std::string ending;
  } cases[] = {
      {"in order",
       [&] {
         say_data(0, "ab");
         say_data(1, "cd");
       },
       "abcd", finish},
      {"in order, and a late copy",
       [&] {
         say_data(0, "ab");
         say_data(1, "cd");
         say_data(0, "ab");
       },
       "abcd", finish},
      {"an early packet that never came again",
       [&] {
         say_data(0, "ab");
         say_data(2, "ef");
       },
       "ab", cut},
      {"the gap filled, but the early packet not again",
       [&] {
         say_data(0, "ab");
         say_data(2, "ef");
         say_data(1, "cd");
       },
       "abcd", cut},
      {"the gap filled, and the early packet again",
       [&] {
         say_data(0, "ab");
         say_data(2, "ef");
         say_data(1, "cd");
         say_data(2, "ef");
       },
       "abcdef", finish},
      {"a packet past a full queue", fill_the_queue_and_one_more, full_queue, cut},
      {"a packet past a full queue, again once the queue was read",
       [&] {
         fill_the_queue_and_one_more();
         socket->receive(SIZE_MAX);
         loop->run_tasks();
         say_data(udt_receive_queue::max_packets, "y");
       },
       full_queue + "y", finish},
      {"a packet larger than a segment",
       [&] {
         say_data(0, "ab");
         say_data(1, std::string(1500, 'z'));
       },
       "ab", cut},
      {"an early packet from a stranger",
       [&] {
         say_data(0, "ab");
         loop->inject(port, wire::encode({sequence(2), 0, 0, id()}) + "forged", {peer.network_ip(), 7001});
       },
       "ab", finish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    establish();
    c.peer_sends();
    say_shutdown();
    EXPECT_THAT(read_to_the_end(), ElementsAre("data " + c.stream, c.ending));
    socket->close();
    socket.reset();
    loop->advance(1s);
    heard();
  }
}

}  // namespace
