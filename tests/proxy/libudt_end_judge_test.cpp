#include "proxy/libudt_end_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using look = libudt_end_judge::look;
using mark = libudt_end_judge::mark;

look connected_with(std::int64_t arrivals, std::int32_t unread = 0, std::int32_t unacknowledged = 0) {
  return {true, arrivals, unread, unacknowledged};
}

/// What the library shows once the end has come: no statistics, but its buffers for a while.
look ended_with(std::int32_t unread, std::int32_t unacknowledged = 0) { return {false, {}, unread, unacknowledged}; }

/// The verdict as the socket asks for it: the mark only when nothing else can tell.
bool verdict(libudt_end_judge& judge, mark seen, std::int64_t now_ms, bool* mark_asked = nullptr) {
  if (const auto announced = judge.is_announced_end(now_ms)) return *announced;
  if (mark_asked) *mark_asked = true;
  return judge.is_announced_end_by_mark(seen);
}

mark other_than(mark seen) { return seen == mark::clear ? mark::set : mark::clear; }

struct timed_look {
  std::int64_t ms;
  look seen;
};

/// The looks of a peer that shows nothing new, once a second as the tick takes them, up to `until_ms`.
void look_idle_until(libudt_end_judge& judge, const look& seen, std::int64_t from_ms, std::int64_t until_ms) {
  for (std::int64_t ms = from_ms + 1000; ms <= until_ms; ms += 1000) judge.on_look(seen, ms);
}

TEST(libudt_end_judge, trusts_a_recent_sign_or_else_a_readable_mark_but_never_an_end_that_waited_out_a_standstill) {
  const struct {
    const char* name;
    std::vector<timed_look> looks;
    /// When the reader took bytes after the end; -1 for never.
    std::int64_t taken_after_end_ms;
    mark marked;
    std::int64_t reader_ms;
    bool announced;
    std::int64_t taken_bytes = 1000;
    bool take_began_before_the_last_look = false;
    /// Looks that show nothing new go on once a second until then.
    std::int64_t idle_looks_until_ms = 0;
  } cases[] = {
      {"a mark with nothing to read is a give-up",
       {{1000, connected_with(5)}},
       -1,
       mark::set,
       50'000,
       false,
       1000,
       false,
       49'500},
      {"a mark 18 s after a sign of the peer is too early for a give-up",
       {{1000, connected_with(5)}, {2000, connected_with(9)}},
       -1,
       mark::set,
       20'000,
       true},
      {"an end after ten idle minutes, unmarked",
       {{1000, connected_with(5)}},
       -1,
       mark::clear,
       600'000,
       true,
       1000,
       false,
       599'500},
      {"the same, with a mark that cannot be read",
       {{1000, connected_with(5)}},
       -1,
       mark::unreadable,
       600'000,
       false,
       1000,
       false,
       599'500},
      {"a recent sign outweighs a mark that cannot be read",
       {{1000, connected_with(5)}, {2000, connected_with(9)}},
       -1,
       mark::unreadable,
       20'000,
       true},
      {"bytes taken after an end 39.5 s after the look before the last sign",
       {{1000, connected_with(5, 3)},
        {2000, connected_with(9, 3)},
        {21'000, connected_with(9, 3)},
        {40'500, ended_with(3)}},
       40'600,
       mark::clear,
       60'000,
       true},
      {"bytes taken after an end 40.5 s after the look before the last sign",
       {{1000, connected_with(5, 3)},
        {2000, connected_with(9, 3)},
        {21'000, connected_with(9, 3)},
        {41'500, ended_with(3)}},
       41'600,
       mark::clear,
       60'000,
       false},
      {"a sign is dated by the look before it, which may be long before",
       {{1000, connected_with(5, 3)}, {28'900, connected_with(9, 3)}, {41'500, ended_with(3)}},
       41'600,
       mark::clear,
       50'000,
       false},
      {"packets that arrived unread in the last second before the end",
       {{1000, connected_with(5, 10)}, {28'000, connected_with(5, 10)}, {29'000, ended_with(12)}},
       31'500,
       mark::clear,
       90'000,
       true},
      {"acknowledgements in the last second before the end",
       {{1000, connected_with(5, 0, 40)}, {28'000, connected_with(5, 0, 40)}, {29'000, ended_with(0, 2)}},
       31'500,
       mark::clear,
       90'000,
       true},
      {"a reader that finds the end before any look",
       {{1000, connected_with(5)}, {2000, connected_with(9)}},
       2500,
       mark::clear,
       3000,
       true},
      {"old bytes read long after the peer fell silent",
       {{1000, connected_with(5, 3)},
        {2000, connected_with(9, 3)},
        {29'000, connected_with(9, 3)},
        {56'000, connected_with(9, 3)},
        {57'000, ended_with(3)}},
       57'000,
       mark::clear,
       120'000,
       false,
       3 * libudt_end_judge::largest_packet_bytes},
      {"more bytes taken after the end than waited at the last look, 40.6 s after the one before a sign",
       {{1000, connected_with(5, 2)},
        {2000, connected_with(9, 2)},
        {21'000, connected_with(9, 2)},
        {41'500, connected_with(9, 2)}},
       41'600,
       mark::clear,
       41'700,
       true,
       2 * libudt_end_judge::largest_packet_bytes + 1},
      {"as many as the packets that waited could hold",
       {{1000, connected_with(5, 2)},
        {2000, connected_with(9, 2)},
        {21'000, connected_with(9, 2)},
        {41'500, connected_with(9, 2)}},
       41'600,
       mark::clear,
       41'700,
       false,
       2 * libudt_end_judge::largest_packet_bytes},
      {"more, by a call that began before the last look",
       {{1000, connected_with(5)}, {2000, connected_with(9)}, {21'000, connected_with(9)}, {41'500, connected_with(9)}},
       41'600,
       mark::clear,
       41'700,
       false,
       100'000,
       true},
      {"an end that waited out our standstill of 70 s behind data that looks fresh",
       {{1000, connected_with(5, 3)},
        {2000, connected_with(9, 3)},
        {72'000, connected_with(60, 40)},
        {73'000, connected_with(200, 300)},
        {74'000, ended_with(300)}},
       74'500,
       mark::clear,
       75'000,
       false},
      {"a reader that finds the end after our standstill, before any look",
       {{1000, connected_with(5)}, {2000, connected_with(9)}},
       -1,
       mark::clear,
       72'000,
       false},
      {"an end 9 s after our standstill, with signs since",
       {{1000, connected_with(5)},
        {2000, connected_with(9)},
        {72'000, connected_with(60)},
        {74'000, connected_with(70)},
        {76'000, connected_with(80)},
        {78'000, connected_with(90)},
        {80'000, connected_with(100)},
        {81'000, ended_with(0)}},
       -1,
       mark::clear,
       81'100,
       false},
      {"an end 11 s after it, with signs since",
       {{1000, connected_with(5)},
        {2000, connected_with(9)},
        {72'000, connected_with(60)},
        {74'000, connected_with(70)},
        {76'000, connected_with(80)},
        {78'000, connected_with(90)},
        {80'000, connected_with(100)},
        {82'000, connected_with(110)},
        {83'000, ended_with(0)}},
       -1,
       mark::clear,
       83'100,
       true},
      {"an end right after a gap of 28 s in our looks, past our own engine's patience, with fresh signs since",
       {{1000, connected_with(5)},
        {2000, connected_with(9)},
        {30'000, connected_with(20)},
        {31'000, connected_with(30)},
        {32'000, ended_with(0)}},
       -1,
       mark::clear,
       32'100,
       false},
      {"the same after a gap of 27.9 s",
       {{1000, connected_with(5)},
        {2000, connected_with(9)},
        {29'900, connected_with(20)},
        {30'900, connected_with(30)},
        {31'900, ended_with(0)}},
       -1,
       mark::clear,
       32'000,
       true},
      {"an end right after our standstill of 25 s, well inside the peer's patience",
       {{1000, connected_with(5)}, {2000, connected_with(9)}, {27'000, connected_with(20)}, {28'000, ended_with(0)}},
       -1,
       mark::clear,
       28'100,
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
    look_idle_until(judge, c.looks.back().seen, c.looks.back().ms, c.idle_looks_until_ms);
    if (c.taken_after_end_ms >= c.looks.back().ms) take();
    EXPECT_EQ(verdict(judge, c.marked, c.reader_ms), c.announced);
    EXPECT_EQ(verdict(judge, other_than(c.marked), c.reader_ms + 1000), c.announced) << "the first verdict stands";
  }
}

TEST(libudt_end_judge, takes_an_end_that_leaves_ours_unacknowledged_for_a_cut_however_recent_the_peer) {
  libudt_end_judge judge(0);
  judge.on_look(connected_with(5, 0, 3), 1000);
  judge.on_look(ended_with(0, 3), 2000);
  EXPECT_EQ(judge.is_announced_end(2100, /*unacknowledged_at_end=*/3), std::optional<bool>(false));
  libudt_end_judge acknowledged(0);
  acknowledged.on_look(connected_with(5, 0, 3), 1000);
  acknowledged.on_look(ended_with(0, 0), 2000);
  EXPECT_EQ(acknowledged.is_announced_end(2100, 0), std::optional<bool>(true));
}

TEST(libudt_end_judge, asks_for_the_mark_only_after_a_long_silence_and_then_lets_it_decide) {
  const auto mark_asked = [](std::int64_t end_ms, bool taken_while_connected) {
    libudt_end_judge judge(0);
    judge.on_look(connected_with(5), 1000);
    if (taken_while_connected) judge.on_taken(1000, judge.looks(), true, 1500);
    judge.on_look(connected_with(9), 2000);
    look_idle_until(judge, connected_with(9), 2000, end_ms - 500);
    bool asked = false;
    EXPECT_TRUE(verdict(judge, mark::clear, end_ms, &asked));
    return asked;
  };
  EXPECT_FALSE(mark_asked(40'999, false));
  EXPECT_TRUE(mark_asked(41'000, false));
  EXPECT_TRUE(mark_asked(300'000, true)) << "bytes taken while connected leave the mark in charge";
}

TEST(libudt_end_judge, gives_up_only_on_a_peer_that_shows_nothing_after_our_standstill) {
  // After a standstill that ends at 80 s, the backlog is over at 90 s.
  constexpr std::int64_t proof_due_ms = 90'000 + libudt_end_judge::proof_of_life_window.count();
  constexpr std::int64_t backlog_and_proof_ms =
      libudt_end_judge::backlog_window.count() + libudt_end_judge::proof_of_life_window.count();
  const struct {
    const char* name;
    /// The look once a second from 1 s on.
    look (*at)(std::int64_t ms);
    std::int64_t lost_from_ms;  // -1 for never within ten minutes
    /// No looks come between these two.
    std::int64_t still_from_ms = -1;
    std::int64_t still_until_ms = -1;
  } cases[] = {
      {"unanswered for ten minutes, as behind a reader that pauses",
       [](std::int64_t) { return connected_with(9, 0, 5); }, -1},
      {"acknowledged now and then",
       [](std::int64_t ms) { return connected_with(9, 0, static_cast<std::int32_t>(50 - ms / 1000 % 50)); }, -1},
      {"answered with data every 30 s", [](std::int64_t ms) { return connected_with(ms / 30'000, 0, 5); }, -1},
      {"idle for ten minutes, which an idle peer shows nothing of", [](std::int64_t) { return connected_with(9); }, -1},
      {"idle for 200 s, then unanswered", [](std::int64_t ms) { return connected_with(9, 0, ms > 200'000 ? 5 : 0); },
       -1},
      {"idle across our standstill of 70 s", [](std::int64_t) { return connected_with(9); }, proof_due_ms, 10'000,
       80'000},
      {"stale data right after it, then nothing",
       [](std::int64_t ms) { return connected_with(std::min<std::int64_t>(ms, 83'000) / 1000); }, proof_due_ms, 10'000,
       80'000},
      {"a download that goes on after it", [](std::int64_t ms) { return connected_with(ms / 1000); }, -1, 10'000,
       80'000},
      {"idle across a standstill of 27 s", [](std::int64_t) { return connected_with(9); }, -1, 10'000, 37'000},
      {"idle across a standstill of 28 s, which our own engine may not have outlasted",
       [](std::int64_t) { return connected_with(9); }, 38'000 + backlog_and_proof_ms, 10'000, 38'000},
      {"unanswered across a standstill of 37 s, then nothing", [](std::int64_t) { return connected_with(9, 0, 5); },
       47'000 + backlog_and_proof_ms, 10'000, 47'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libudt_end_judge judge(0);
    std::int64_t lost_ms = -1;
    for (std::int64_t ms = 1000; ms <= 600'000 && lost_ms < 0; ms += 1000) {
      if (ms > c.still_from_ms && ms < c.still_until_ms) continue;
      judge.on_look(c.at(ms), ms);
      if (judge.is_peer_lost(ms)) lost_ms = ms;
    }
    EXPECT_EQ(lost_ms, c.lost_from_ms);
    if (lost_ms >= 0) {
      EXPECT_FALSE(verdict(judge, mark::clear, lost_ms + 10)) << "the end that follows is a cut";
    }
  }
}

}  // namespace
