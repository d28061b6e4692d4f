#include "proxy/libudt_end_judge.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using look = libudt_end_judge::look;

look connected_with(std::int64_t arrivals, std::int32_t unread = 0, std::int32_t unacknowledged = 0) {
  return {true, arrivals, unread, unacknowledged};
}

/// What the library shows once the end has come: no statistics, but its buffers for a while.
look ended_with(std::int32_t unread, std::int32_t unacknowledged = 0) { return {false, {}, unread, unacknowledged}; }

/// The verdict as the socket asks for it: the mark only when nothing else can tell.
bool verdict(libudt_end_judge& judge, bool marked, std::int64_t now_ms, bool* mark_asked = nullptr) {
  if (const auto announced = judge.is_announced_end(now_ms)) return *announced;
  if (mark_asked) *mark_asked = true;
  return judge.is_announced_end_by_mark(marked);
}

struct timed_look {
  std::int64_t ms;
  look seen;
};

TEST(libudt_end_judge, trusts_a_recent_sign_of_the_peer_and_else_the_mark_while_nothing_was_taken_after_the_end) {
  const struct {
    const char* name;
    std::vector<timed_look> looks;
    /// When the reader took bytes after the end; -1 for never.
    std::int64_t taken_after_end_ms;
    bool marked;
    std::int64_t reader_ms;
    bool announced;
    std::int64_t taken_bytes = 1000;
    bool take_began_before_the_last_look = false;
  } cases[] = {
      {"a mark with nothing to read is a give-up", {{1000, connected_with(5)}}, -1, true, 50'000, false},
      {"a mark 18 s after a sign of the peer is too early for a give-up",
       {{1000, connected_with(5)}, {2000, connected_with(9)}},
       -1,
       true,
       20'000,
       true},
      {"an end after ten idle minutes, unmarked", {{1000, connected_with(5)}}, -1, false, 600'000, true},
      {"bytes taken after an end 39.5 s after the look before the last sign",
       {{1000, connected_with(5, 3)}, {2000, connected_with(9, 3)}, {40'500, ended_with(3)}},
       40'600,
       false,
       60'000,
       true},
      {"bytes taken after an end 40.5 s after the look before the last sign",
       {{1000, connected_with(5, 3)}, {2000, connected_with(9, 3)}, {41'500, ended_with(3)}},
       41'600,
       false,
       60'000,
       false},
      {"a sign is dated by the look before it, which may be long before",
       {{1000, connected_with(5, 3)}, {45'000, connected_with(9, 3)}, {46'000, ended_with(3)}},
       46'500,
       false,
       50'000,
       false},
      {"packets that arrived unread in the last second before the end",
       {{1000, connected_with(5, 10)}, {30'000, connected_with(5, 10)}, {31'000, ended_with(12)}},
       31'500,
       false,
       90'000,
       true},
      {"acknowledgements in the last second before the end",
       {{1000, connected_with(5, 0, 40)}, {30'000, connected_with(5, 0, 40)}, {31'000, ended_with(0, 2)}},
       31'500,
       false,
       90'000,
       true},
      {"a reader that finds the end before any look",
       {{1000, connected_with(5)}, {2000, connected_with(9)}},
       2500,
       false,
       3000,
       true},
      {"old bytes read long after the peer fell silent",
       {{1000, connected_with(5, 3)},
        {2000, connected_with(9, 3)},
        {60'000, connected_with(9, 3)},
        {61'000, ended_with(3)}},
       61'000,
       false,
       120'000,
       false,
       3 * libudt_end_judge::largest_packet_bytes},
      {"more bytes taken after the end than waited at the last look, 40.6 s after the one before a sign",
       {{1000, connected_with(5, 2)}, {2000, connected_with(9, 2)}, {41'500, connected_with(9, 2)}},
       41'600,
       false,
       41'700,
       true,
       2 * libudt_end_judge::largest_packet_bytes + 1},
      {"as many as the packets that waited could hold",
       {{1000, connected_with(5, 2)}, {2000, connected_with(9, 2)}, {41'500, connected_with(9, 2)}},
       41'600,
       false,
       41'700,
       false,
       2 * libudt_end_judge::largest_packet_bytes},
      {"more, by a call that began before the last look",
       {{1000, connected_with(5)}, {2000, connected_with(9)}, {41'500, connected_with(9)}},
       41'600,
       false,
       41'700,
       false,
       100'000,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libudt_end_judge judge(0);
    const auto take = [&] {
      const std::uint64_t looks_before = judge.looks() - (c.take_began_before_the_last_look ? 1 : 0);
      judge.on_taken(c.taken_bytes, looks_before, false, c.taken_after_end_ms);
    };
    for (const auto& [ms, seen] : c.looks) {
      if (c.taken_after_end_ms >= 0 && c.taken_after_end_ms < ms) take();
      judge.on_look(seen, ms);
    }
    if (c.taken_after_end_ms >= c.looks.back().ms) take();
    EXPECT_EQ(verdict(judge, c.marked, c.reader_ms), c.announced);
    EXPECT_EQ(verdict(judge, !c.marked, c.reader_ms + 1000), c.announced) << "the first verdict stands";
  }
}

TEST(libudt_end_judge, asks_for_the_mark_only_after_a_long_silence_and_then_lets_it_decide) {
  const auto mark_asked = [](std::int64_t end_ms, bool taken_while_connected) {
    libudt_end_judge judge(0);
    judge.on_look(connected_with(5), 1000);
    if (taken_while_connected) judge.on_taken(1000, judge.looks(), true, 1500);
    judge.on_look(connected_with(9), 2000);
    bool asked = false;
    EXPECT_TRUE(verdict(judge, /*marked=*/false, end_ms, &asked));
    return asked;
  };
  EXPECT_FALSE(mark_asked(40'999, false));
  EXPECT_TRUE(mark_asked(41'000, false));
  EXPECT_TRUE(mark_asked(300'000, true)) << "bytes taken while connected leave the mark in charge";
}

}  // namespace
