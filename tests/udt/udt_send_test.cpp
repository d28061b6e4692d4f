#include "support/payload.h"
#include "udt/scripted_peer.h"

namespace {

class sending : public connected_peer {
 protected:
  static std::string data_packet(std::uint32_t index, std::uint32_t time_ms, const std::string& payload) {
    return wire::encode({sequence(index), 0xC000'0000 | index, time_ms, peer_id}) + payload;
  }

  bool send(const std::string& bytes) { return socket->send(bytes.data(), bytes.size()); }

  /// The data packets of the next tick.
  std::vector<std::string> resent() {
    heard_bytes();
    loop->advance(tick);
    std::vector<std::string> packets = heard_bytes();
    const auto is_control = [](const std::string& packet) { return (packet[0] & 0x80) != 0; };
    packets.erase(std::remove_if(packets.begin(), packets.end(), is_control), packets.end());
    return packets;
  }
};

TEST_F(sending, cuts_a_block_into_packets_that_go_at_once_and_again_unchanged) {
  const std::string block = support::payload(2601);
  loop->advance(7ms);
  EXPECT_TRUE(send(""));
  EXPECT_FALSE(socket->is_sending());
  EXPECT_TRUE(send(block));
  const std::vector packets{data_packet(0, 7, block.substr(0, 1300)), data_packet(1, 7, block.substr(1300, 1300)),
                            data_packet(2, 7, block.substr(2600))};
  EXPECT_EQ(heard_bytes(), packets);
  EXPECT_EQ(resent(), packets);
  say_ack(2);
  EXPECT_THAT(resent(), ElementsAre(packets[2]));
}

TEST_F(sending, releases_what_an_ack_covers_and_answers_every_ack) {
  send(std::string(4 * 1300 + 1, 'x'));
  heard();
  const struct {
    const char* what;
    std::uint32_t acknowledged;
    int left;
    std::vector<std::string> events;
  } cases[] = {
      {"nothing yet", sequence(0), 5, {}},
      {"never sent", sequence(6), 5, {}},
      {"no sequence number", sequence(3) | 0x8000'0000, 5, {}},
      {"across the wrap", sequence(3), 2, {"sent 3900"}},
      {"repeated", sequence(3), 2, {}},
      {"out of date", sequence(1), 2, {}},
      {"everything", sequence(5), 0, {"sent 1301"}},
      {"nothing left", sequence(6), 0, {}},
  };
  std::uint32_t number = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    say({wire::ack, ++number, 0, id(), c.acknowledged});
    EXPECT_THAT(heard(), ElementsAre(words{wire::ack2, number, 0, peer_id}));
    EXPECT_EQ(socket->send_queue_size(), c.left);
    EXPECT_EQ(socket->is_sending(), c.left != 0);
    EXPECT_EQ(events(), c.events);
  }
}

TEST_F(sending, is_not_moved_by_other_control_packets) {
  send("x");
  heard();
  say({wire::ack, 1, 0, id()}, "abc");
  say({wire::nak, 0, 0, id(), sequence(0), 0x8000'0000, 1000});
  for (const std::uint32_t type : {1, 4, 7, 0x105, 0x7FFF}) say({0x8000'0000 | type << 16, 0, 0, id(), sequence(1)});
  EXPECT_THAT(heard(), IsEmpty());
  EXPECT_EQ(socket->send_queue_size(), 1);
}

TEST_F(sending, resends_as_many_of_the_oldest_as_the_last_two_ticks_acknowledged_or_64) {
  send(std::string(1000 * 1300, 'x'));
  const struct {
    std::uint32_t acknowledged;
    std::size_t resent;
  } ticks[] = {{0, 64}, {100, 100}, {150, 150}, {170, 70}, {170, 64}, {900, 100}};
  for (const auto& each : ticks) {
    say_ack(each.acknowledged);
    const std::vector<std::string> packets = resent();
    ASSERT_EQ(packets.size(), each.resent);
    for (std::uint32_t i = 0; i < packets.size(); ++i) {
      ASSERT_EQ(wire::decode(packets[i].substr(0, 4))[0], sequence(each.acknowledged + i));
    }
  }
}

TEST_F(sending, rests_every_other_second_while_the_peer_acknowledges_nothing) {
  send("x");
  send("y");
  std::string counts;
  for (int i = 0; i < 17; ++i) counts += std::to_string(resent().size());
  EXPECT_EQ(counts, "22222000002222200");
  say_ack(1);
  EXPECT_EQ(resent().size(), 1u);
}

TEST_F(sending, takes_a_whole_block_beyond_the_window) {
  EXPECT_EQ(socket->get_max_send_queue(), 8192);
  for (int i = 0; i < 8191; ++i) send("x");
  EXPECT_TRUE(send(std::string(3 * 1300, 'x')));
  EXPECT_EQ(socket->send_queue_size(), 8194);
}

TEST_F(sending, stops_at_a_packet_that_the_system_refuses_and_keeps_that_one) {
  loop->sends_allowed = 1;
  EXPECT_FALSE(send(std::string(3 * 1300, 'x')));
  loop->sends_allowed = SIZE_MAX;
  EXPECT_THAT(resent(), SizeIs(2));
  EXPECT_THAT(events(), IsEmpty());
}

// Each side takes no larger packet than the agreed segment size leaves after the IPv4, UDP and UDT headers.
class sending_in_agreed_segments : public scripted_peer {
 protected:
  static words stating(words handshake, std::uint32_t segment_size) {
    handshake[wire::segment_size] = segment_size;
    return handshake;
  }

  /// Returns the first sequence number of the connection.
  std::uint32_t connect(bool accepted, std::uint32_t segment_size) {
    heard();  // the end of the connection before
    if (accepted) {
      say(stating(handshake(0, 1, peer_id, 0), segment_size));
      say(stating(handshake(0, wire::minus_1, peer_id, heard().at(0).at(wire::cookie)), segment_size));
      heard();
      return first_sequence;
    }
    make_socket();
    socket->connect(peer);
    const std::uint32_t first = heard().at(0).at(wire::first_sequence);
    say(stating(handshake(id(), wire::minus_1, peer_id, 0, first), segment_size));
    return first;
  }
};

TEST_F(sending_in_agreed_segments, cuts_the_stream_to_fit_and_drops_larger_packets_on_either_side) {
  const struct {
    std::uint32_t stated;
    std::size_t piece;
  } cases[] = {{1000, 956}, {92, 48}, {1400, 1300}, {9000, 1300}};
  for (const bool accepted : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (accepted ? "accepted " : "connecting ") << c.stated);
      const std::uint32_t first = connect(accepted, c.stated);
      ASSERT_TRUE(socket->is_connected());
      const std::string block = support::payload(3 * c.piece + 1);
      ASSERT_TRUE(socket->send(block.data(), block.size()));
      std::vector<std::size_t> sizes;
      std::string sent;
      for (const std::string& packet : heard_bytes()) {
        sizes.push_back(packet.size() - udt_header_size);
        sent += packet.substr(udt_header_size);
      }
      EXPECT_THAT(sizes, ElementsAre(c.piece, c.piece, c.piece, 1));
      EXPECT_EQ(sent, block);

      const std::size_t largest = std::min<std::size_t>(c.stated, 1500) - 44;
      socket->receive(2 * largest);
      say({first, 0, 0, id()}, std::string(largest + 1, 'x'));
      say({first, 0, 0, id()}, std::string(largest, 'y'));
      EXPECT_THAT(events(), ElementsAre(accepted ? "accept" : "connect", "data " + std::string(largest, 'y')));
      socket->close();
    }
  }
}

}  // namespace
