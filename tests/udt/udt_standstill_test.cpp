// A process that was stopped for a while (by a debugger, a suspended virtual machine, a host deep in swap) finds on
// its return the ticks that it missed, which the periodic timer makes up for at once, and the datagrams that the
// system held for it meanwhile. Which of the two the loop takes first is a matter of chance, so every case is tried
// both ways.

#include <cerrno>

#include "udt/scripted_peer.h"

namespace {

enum class first { ticks, datagrams };

const char* name_of(first order) { return order == first::ticks ? "ticks first" : "datagrams first"; }

class standing_still : public scripted_peer {
 protected:
  /// Stands still for `time`, then takes the missed ticks and what `held` says, in `order`.
  void resume_after(std::chrono::nanoseconds time, first order, const std::function<void()>& held) {
    loop->stand_still(time);
    if (order == first::datagrams) held();
    loop->advance(0ms);
    if (order == first::ticks) held();
  }
};

TEST_F(standing_still, long_enough_for_the_peer_to_give_up_makes_an_end_that_waited_for_us_a_cut) {
  // The UDT library announces its end even after it has given up on a silent peer, 45.9 s after its last packet at the
  // soonest. Such an end waits for us behind the data, and must not pass for the peer's finish.
  const std::string cut = "error " + std::to_string(ECONNRESET);
  const std::string finish = "error 2";
  const struct {
    std::chrono::milliseconds standstill;
    std::chrono::milliseconds end_after_resume;
    std::string ending;
  } cases[] = {
      {70s, 0s, cut}, {41s, 0s, cut}, {70s, 4s, cut}, {70s, 6s, finish}, {25s, 0s, finish}, {39s, 0s, finish},
  };
  for (const auto& c : cases) {
    for (const first order : {first::ticks, first::datagrams}) {
      SCOPED_TRACE(std::to_string(c.standstill.count()) + " ms still, end " +
                   std::to_string(c.end_after_resume.count()) + " ms after, " + name_of(order));
      establish();
      heard();
      resume_after(c.standstill, order, [&] {
        say_data(0, "abc");
        say_data(1, "def");
        if (c.end_after_resume == 0s) say_shutdown();
      });
      if (c.end_after_resume != 0s) {
        loop->advance(c.end_after_resume);
        say_shutdown();
      }
      EXPECT_THAT(read_to_the_end(), ElementsAre("data abcdef", c.ending));
      socket->close();
      socket.reset();
      loop->advance(1s);
      heard();
    }
  }
}

TEST_F(standing_still, counts_none_of_its_own_time_as_the_peers_silence) {
  // Datagrams that come first would be signs of the peer, so only the ticks can make the mistake.
  const struct {
    std::chrono::milliseconds quiet_before;
    std::chrono::milliseconds standstill;
  } cases[] = {{0s, 35s}, {0s, 70s}, {20s, 25s}, {29s, 45s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.quiet_before.count()) + " ms quiet, " + std::to_string(c.standstill.count()) +
                 " ms still");
    establish();
    socket->receive(100);
    loop->advance(c.quiet_before);
    resume_after(c.standstill, first::ticks, [] {});
    EXPECT_THAT(events(), IsEmpty()) << "the peer may be well";
    // The tick after the standstill counts as one: the peer has the rest of its 30 s.
    const auto patience_left = 30s - c.quiet_before - tick;
    loop->advance(patience_left - 100ms);
    EXPECT_THAT(events(), IsEmpty());
    loop->advance(2 * tick);
    EXPECT_THAT(events(), ElementsAre("error " + std::to_string(ETIMEDOUT)));
    socket.reset();
    heard();
  }
}

TEST_F(standing_still, does_the_work_of_one_tick_for_all_that_the_timer_makes_up_for) {
  // Back to back, each made-up tick would resend everything again, and the copies of a shutdown would all go at once,
  // into a buffer at the peer that may be full.
  const auto count_of = [](const std::vector<words>& packets, std::uint32_t first_word) {
    return std::count_if(packets.begin(), packets.end(), [&](const words& each) { return each.at(0) == first_word; });
  };
  establish();
  socket->send("abc", 3);
  heard();
  loop->stand_still(10s);
  loop->advance(0ms);
  EXPECT_EQ(count_of(heard(), sequence(0)), 1) << "one resend";

  socket->close();
  EXPECT_EQ(count_of(heard(), wire::shutdown), 1);
  loop->stand_still(10s);
  loop->advance(0ms);
  EXPECT_EQ(count_of(heard(), wire::shutdown), 1) << "one copy for the ticks missed";
  loop->advance(tick);
  EXPECT_EQ(count_of(heard(), wire::shutdown), 1) << "and the last on the next tick";
  socket.reset();
}

}  // namespace
