#include "udt/udt_run_time.h"

void udt_run_time::restart(std::chrono::nanoseconds now) {
  last_tick_ = now;
  counted_ = {};
  resumed_.reset();
}

bool udt_run_time::on_tick(std::chrono::nanoseconds now) {
  if (now - last_tick_ < tick_ / 2) return false;
  note_standstill(now);
  counted_ = at(now);
  last_tick_ = now;
  return true;
}

void udt_run_time::note_standstill(std::chrono::nanoseconds now) {
  // The first packet after a standstill notes it, and so does the first tick, which must not date it later.
  const bool noted = resumed_ && *resumed_ >= last_tick_;
  if (!noted && now - last_tick_ >= long_enough_for_a_peer_to_give_up) resumed_ = now;
}
