#include "proxy/libudt_end_judge.h"

#include <algorithm>

namespace {

template <class T>
bool rose(const std::optional<T>& before, const std::optional<T>& now) {
  return before && now && *now > *before;
}

}  // namespace

void libudt_end_judge::on_look(const look& seen, std::int64_t now_ms) {
  notice_standstill(now_ms);
  // A look that finds the connection ended still tells what arrived before the end, and nothing arrives after it.
  if (!end_seen_ms_ && shows_peer(seen)) heard_ms_ = last_look_ms_;
  if (!seen.connected) note_end(now_ms);
  last_ = seen;
  last_look_ms_ = now_ms;
  ++looks_;
  taken_since_look_ = 0;
}

bool libudt_end_judge::shows_peer(const look& seen) const {
  // Fewer packets waiting to be acknowledged means that acknowledgements came; more waiting to be read, that data did.
  const bool acknowledged = last_.unacknowledged_packets && seen.unacknowledged_packets &&
                            *seen.unacknowledged_packets < *last_.unacknowledged_packets;
  return rose(last_.arrivals, seen.arrivals) || rose(last_.unread_packets, seen.unread_packets) || acknowledged;
}

void libudt_end_judge::on_taken(std::int64_t bytes, std::uint64_t looks_before, bool connected, std::int64_t now_ms) {
  notice_standstill(now_ms);
  // Bytes that the last look could not have counted arrived after it, and before the end, since none arrive after. The
  // library may make a packet readable some milliseconds after it came, which the margin covers. A call that began
  // before the last look may have taken, unseen by it, bytes that were there long before, and so does not count.
  if (looks_before == looks_) {
    taken_since_look_ += bytes;
    if (last_.unread_packets && taken_since_look_ > *last_.unread_packets * largest_packet_bytes) {
      heard_ms_ = std::max(heard_ms_, last_look_ms_);
    }
  }
  if (connected) return;
  note_end(now_ms);
  taken_after_end_ = true;
}

bool libudt_end_judge::is_peer_lost(std::int64_t now_ms) {
  if (verdict_ || end_seen_ms_ || !is_unproven_since_standstill(now_ms)) return false;
  verdict_ = false;
  return true;
}

bool libudt_end_judge::is_unproven_since_standstill(std::int64_t now_ms) const {
  if (!standstill_found_ms_) return false;
  const std::int64_t backlog_end_ms = *standstill_found_ms_ + backlog_window.count();
  return heard_ms_ <= backlog_end_ms && now_ms - backlog_end_ms >= proof_of_life_window.count();
}

void libudt_end_judge::notice_standstill(std::int64_t now_ms) {
  // Only the first call after the gap finds it: the others come after it, or are looks that close it.
  const bool found_already = standstill_found_ms_ && *standstill_found_ms_ >= last_look_ms_;
  if (!found_already && now_ms - last_look_ms_ >= standstill.count()) standstill_found_ms_ = now_ms;
}

void libudt_end_judge::note_end(std::int64_t now_ms) {
  if (!end_seen_ms_) end_seen_ms_ = now_ms;
}

bool libudt_end_judge::ended_after_standstill() const {
  return standstill_found_ms_ && *end_seen_ms_ >= *standstill_found_ms_ &&
         *end_seen_ms_ - *standstill_found_ms_ <= backlog_window.count();
}

std::optional<bool> libudt_end_judge::is_announced_end(std::int64_t now_ms, std::int32_t unacknowledged_at_end) {
  if (!verdict_) {
    notice_standstill(now_ms);
    note_end(now_ms);
    if (unacknowledged_at_end > 0) {
      verdict_ = false;
    } else if (ended_after_standstill()) {
      verdict_ = false;  // whatever the signs and the mark say: they are those of a peer that has given up since
    } else if (was_heard_lately()) {
      verdict_ = true;
    } else if (taken_after_end_) {
      verdict_ = false;  // the reads have cleared the mark, if there was one
    }
  }
  return verdict_;
}

bool libudt_end_judge::is_announced_end_by_mark(mark seen) {
  if (!verdict_) verdict_ = seen == mark::clear;
  return *verdict_;
}
