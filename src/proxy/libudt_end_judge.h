#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

/// Tells how a connection of the UDT library ended: announced by the peer, or given up on by the library because the
/// peer fell silent. The library reports both alike, with two exceptions that this gathers evidence on:
///  - It gives up on a peer only `shortest_give_up` after the peer's last packet, so an end that comes sooner after
///    a sign of the peer was announced. Only packets from the peer show, in its statistics and its buffers, and in
///    more bytes taken since a look than the packets that waited at it could hold.
///  - Giving up marks the socket readable in the library's epoll, even with nothing to read; an announced end marks
///    nothing. Taking bytes out of the library after the end clears the mark, so it tells only while none were; and
///    the mark comes only just after the library has woken the reader.
/// Neither holds for an end that a peer announced because it had given up on us while this process stood still: the
/// library announces its end on a close even after it gave up, and that end then waits for us behind the peer's last
/// data. The judge sees its own standstill as a gap in its looks, and takes an end that it finds then for a cut.
/// A peer that shows nothing is not given up on otherwise: a live one whose reader pauses leaves our data unanswered
/// for as long as the pause lasts, and one that is idle sends only keep-alives, which the library does not count. So
/// only the library's own patience tells a dead peer from those.
///
/// All times are on the clock that goes on while the machine is suspended, as the peer's does.
/// Belongs to one `libudt_socket`, which serialises the calls; it calls nothing itself.
class libudt_end_judge {
 public:
  /// What the library showed at one look. An empty field is one that the library no longer tells.
  struct look {
    bool connected = false;
    /// Packets of every kind that the statistics counted from the peer since the connection began.
    std::optional<std::int64_t> arrivals;
    std::optional<std::int32_t> unread_packets;
    std::optional<std::int32_t> unacknowledged_packets;
  };

  /// What the library's epoll showed of a socket that has nothing left to read.
  enum class mark { set, clear, unreadable };

  /// The library's patience, measured: 153 time-outs of at least 300 ms each, longer on a slower link.
  static constexpr std::chrono::milliseconds shortest_give_up{45'900};
  /// Under the library's patience by 5.9 s, for its own timers and for a look that the event loop holds up. Signs are
  /// dated by the look before the one that showed them, so the once-a-second looks cost none of the margin.
  static constexpr std::chrono::milliseconds heard_window{40'000};
  /// A gap this long between two looks, which come once a second, means that the process stood still for long
  /// enough that the peer may have given up on us. Our own engine gives up the soonest, after 30 s in which it ran
  /// and heard nothing, and in silence; the library waits at least `shortest_give_up`. The peer's silence lasts from
  /// our last packet before the standstill, which left no sooner than the look before the gap, to our first after it,
  /// which the library sends within a second of going on (a keep-alive, if nothing else); so it is at most the gap
  /// and a second. That leaves a second under 30 s for the peer's ticks, which come every 200 ms. A look that the
  /// event loop holds up only lengthens the gap.
  static constexpr std::chrono::milliseconds standstill{28'000};
  /// After a standstill, what the system kept for the library is handled within milliseconds, and the next look or
  /// read shows an end that waited in it; this leaves room for a look that the event loop holds up by seconds.
  static constexpr std::chrono::milliseconds backlog_window{10'000};
  /// After a standstill the library reckons the round trip from answers that waited it out, and its patience then
  /// outlasts any test of ours; the peer, which may have given up on us in silence, as our own engine does, then
  /// never tells. So a connection that shows no sign of the peer for this long after the backlog is given up on.
  static constexpr std::chrono::milliseconds proof_of_life_window{20'000};
  /// No packet carries more: the library's default segment size, which no socket of ours changes.
  static constexpr std::int64_t largest_packet_bytes = 1500;

  /// `now_ms`: when the connection stood.
  explicit libudt_end_judge(std::int64_t now_ms) : last_look_ms_(now_ms), heard_ms_(now_ms) {}

  /// Once a second or so.
  void on_look(const look& seen, std::int64_t now_ms);
  /// How many looks there were. A take names the count from before it began, so that the judge knows which look
  /// came before all of it.
  std::uint64_t looks() const { return looks_; }
  /// `bytes` were taken out of the library by a call that began after `looks_before` looks, and the library was
  /// `connected` right after.
  void on_taken(std::int64_t bytes, std::uint64_t looks_before, bool connected, std::int64_t now_ms);
  /// Whether the connection is to be given up on, since the peer has shown nothing of itself since a standstill of
  /// ours; the end then counts as a cut. An idle peer shows nothing while it lives, and one whose reader pauses
  /// leaves our data unanswered, so else only the library can tell when one is gone.
  bool is_peer_lost(std::int64_t now_ms);
  /// For the reader that has found the end: whether the peer announced it, or nothing when only the mark can tell,
  /// that is when the peer was not heard from lately and nothing was taken after the end. The first verdict stands.
  /// An end that leaves packets of ours unacknowledged has dropped them, and is no finish however it came.
  std::optional<bool> is_announced_end(std::int64_t now_ms, std::int32_t unacknowledged_at_end = 0);
  /// The verdict by the mark. One that could not be read proves nothing, and so is no announced end.
  bool is_announced_end_by_mark(mark seen);

 private:
  void notice_standstill(std::int64_t now_ms);
  void note_end(std::int64_t now_ms);
  bool shows_peer(const look& seen) const;
  /// So lately before the end that the library cannot have given up yet.
  bool was_heard_lately() const { return *end_seen_ms_ - heard_ms_ < heard_window.count(); }
  /// So soon after a standstill that the end may have waited out the standstill in the system's buffers.
  bool ended_after_standstill() const;
  /// The peer showed nothing of itself after the backlog that a standstill left, for `proof_of_life_window`.
  bool is_unproven_since_standstill(std::int64_t now_ms) const;

  look last_;
  std::int64_t last_look_ms_;
  std::uint64_t looks_ = 0;
  /// By calls that began after the last look.
  std::int64_t taken_since_look_ = 0;
  /// The peer was heard from no earlier than this.
  std::int64_t heard_ms_;
  /// When the last standstill was found.
  std::optional<std::int64_t> standstill_found_ms_;
  std::optional<std::int64_t> end_seen_ms_;
  bool taken_after_end_ = false;
  std::optional<bool> verdict_;
};
