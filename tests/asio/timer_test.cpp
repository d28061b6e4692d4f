/*
 * Checks one-shot and periodic timers, and the holder that ties a callback to its own lifetime, on
 * a running loop. The hard cases concern an expiry that is already queued when the timer is
 * stopped, restarted or loses its listener; with_expiry_queued creates that moment. Reference
 * counts and shared tokens show whether a timer or a callback has been let go. Listener and
 * callback take the same place in a timer, so setting either one replaces the other.
 */
#include "asio/timer.h"

#include <optional>

#include "asio/timer_holder.h"
#include "event_fixture.h"
#include "foundation/clock.h"

namespace gim {
namespace {

// An hour in milliseconds, so that such an expiry does not come while a test runs.
constexpr int never_ms = 3'600'000;

class timers : public event_fixture<timer>, public timer_listener {
 protected:
  void on_timer_elapsed(timer* source) override { note("elapsed " + std::to_string(source->get_times())); }

  void listen_to(timer* created) {
    subject = created;
    subject->set_listener(this);
  }

  /// Runs `call` on the loop at the moment when an expiry of `target` is queued, and so beyond cancelling.
  void with_expiry_queued(timer* target, const std::function<void()>& call) {
    support::event_queue<bool> done;
    loop.run([&] {
      const ref_ptr<timer> earlier = loop->create_once_timer();
      earlier->set_callback([&](timer*) {
        call();
        done.push(true);
      });
      // Both expire while the loop is held: at 0 and 1 ms of the 5. The earlier callback then runs
      // first, with the target's expiry already waiting behind it.
      earlier->start(0);
      target->start(1);
      hold_loop_for(5);
    });
    done.pop();
    // Gives the queued expiry its chance to be delivered, so that the caller may judge silence
    // afterwards.
    loop.settle();
  }

  static void hold_loop_for(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

TEST_F(timers, one_shot_fires_once_for_each_start_and_not_early) {
  listen_to(loop->create_once_timer());
  for (int round = 0; round < 2; ++round) {
    const std::int64_t before = monotonic_now_ms();
    EXPECT_TRUE(loop.run([&] { return subject->start(20); }));
    // A one-shot does not count its expiry, whereas a periodic timer reports 1 for its first.
    EXPECT_EQ(next_event(), "elapsed 0");
    EXPECT_GE(monotonic_now_ms() - before, 20);
    EXPECT_TRUE(is_silent());
    // Having fired does not make a one-shot count as stopped.
    EXPECT_TRUE(subject->is_started());
    EXPECT_EQ(subject->ref_count(), 1);
  }
}

TEST_F(timers, periodic_makes_up_for_the_expiries_that_a_busy_loop_missed) {
  listen_to(loop->create_periodic_timer());
  loop.run([&] {
    subject->set_callback([&](timer* source) {
      // Had the deadlines moved with the delay, the next expiry would be a whole interval behind this marker.
      if (source->get_times() == 1) {
        const ref_ptr<timer> marker = loop->create_once_timer();
        marker->set_callback([&](timer*) { note("marker"); });
        // The loop is free at 250 ms, so the marker is due at about 349. The second expiry was due
        // at 200 and comes at once; counted from the delay, it would come at 350, after the
        // marker.
        marker->start(99);
      }
      if (source->get_times() == 2) source->stop();
      on_timer_elapsed(source);
    });
    subject->start(100);
    hold_loop_for(250);
  });
  EXPECT_EQ(next_events(3), (texts{"elapsed 1", "elapsed 2", "marker"}));
  EXPECT_TRUE(is_silent());
  // Two intervals of 100 ms, and not the 250 that really passed.
  EXPECT_EQ(subject->get_elapsed(), 200);

  loop.run([&] {
    subject->start(never_ms);
    EXPECT_EQ(subject->get_times(), 0);
    EXPECT_EQ(subject->get_interval(), never_ms);
  });
}

TEST_F(timers, periodic_refuses_an_interval_that_is_not_positive) {
  listen_to(loop->create_periodic_timer());
  for (const int interval : {0, -1}) {
    // Fails if the start is accepted or if the refused timer counts as started.
    EXPECT_FALSE(loop.run([&] { return subject->start(interval) || subject->is_started(); }));
  }
  EXPECT_TRUE(is_silent());
}

TEST_F(timers, ignore_a_queued_expiry_after_a_restart) {
  for (const bool periodic : {false, true}) {
    listen_to(periodic ? loop->create_periodic_timer() : loop->create_once_timer());
    // The old expiry is delivered after the restart and must not pass for the new one, which is an
    // hour away.
    with_expiry_queued(subject.get(), [&] { subject->start(never_ms); });
    EXPECT_TRUE(is_silent()) << periodic;
  }
}

TEST_F(timers, only_a_one_shot_reports_a_queued_expiry_after_a_stop) {
  listen_to(loop->create_periodic_timer());
  with_expiry_queued(subject.get(), [&] { subject->stop(); });
  EXPECT_TRUE(is_silent());

  listen_to(loop->create_once_timer());
  // stop() does not call back a one-shot's queued expiry, so its listener must be ready for one
  // more event. Removing the listener does silence it.
  with_expiry_queued(subject.get(), [&] { subject->stop(); });
  EXPECT_EQ(next_event(), "elapsed 0");
}

TEST_F(timers, may_be_stopped_and_released_inside_their_event) {
  listen_to(loop->create_periodic_timer());
  // Captured by the callback, so its use count falls back to 1 when the callback has been
  // destroyed.
  const auto token = std::make_shared<int>();
  subject->set_callback([this, token](timer* source) {
    source->stop();
    subject.reset();
    // Still uses what the callback captured, so releasing the timer must not destroy the callback
    // while it runs.
    note("released");
  });
  loop.run([&] { subject->start(1); });
  EXPECT_EQ(next_event(), "released");
  EXPECT_TRUE(is_silent());
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(timers, keep_a_callback_alive_while_it_replaces_itself) {
  listen_to(loop->create_once_timer());
  const auto token = std::make_shared<int>();
  subject->set_callback([this, token](timer* source) {
    // Replaces the callback that is running. The two owners noted below are the test and that
    // callback, which must last until it returns.
    source->set_listener(this);
    source->start(0);
    note("owners " + std::to_string(token.use_count()));
  });
  loop.run([&] { subject->start(0); });
  EXPECT_EQ(next_events(2), (texts{"owners 2", "elapsed 0"}));
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(timers, drop_the_event_without_a_listener) {
  const std::function<void()> removals[] = {[&] { subject->set_listener(nullptr); }, [&] { subject->reset_listener(); },
                                            [&] { subject->set_callback({}); }, [&] { subject->reset_callback(); }};
  for (const auto& remove : removals) {
    listen_to(loop->create_once_timer());
    with_expiry_queued(subject.get(), remove);
    EXPECT_TRUE(is_silent());
  }
}

TEST_F(timers, holder_that_is_gone_hears_no_queued_expiry) {
  std::optional<timer_holder> holder(std::in_place);
  holder->attach(loop->create_once_timer(), [this] { note("called"); });
  // A stop alone would not silence a one-shot with its expiry queued, so the holder must cut off
  // the call as it goes.
  with_expiry_queued(holder->get(), [&] { holder.reset(); });
  EXPECT_TRUE(is_silent());
}

TEST_F(timers, holder_may_be_destroyed_by_its_own_call) {
  auto holder = std::make_unique<timer_holder>();
  subject = loop->create_periodic_timer();
  // The timer itself outlives the holder through subject. The captured text is too long for the
  // usual small-string buffer, so it sits on the heap and reading it after the reset needs the
  // call to be still alive.
  holder->attach(subject.get(), [&, farewell = std::string(40, 'x')] {
    holder.reset();
    note(farewell);
  });
  loop.run([&] { subject->start(1); });
  EXPECT_EQ(next_event(), std::string(40, 'x'));
  EXPECT_TRUE(is_silent());
  EXPECT_EQ(subject->ref_count(), 1);
}

TEST(event_loop, takes_its_pending_objects_with_it_and_may_be_outlived_by_the_others) {
  const auto token = std::make_shared<int>();
  ref_ptr<timer> survivor;
  {
    support::running_loop loop;
    loop.run([&] {
      const ref_ptr<timer> abandoned = loop->create_periodic_timer();
      abandoned->set_callback([token](timer*) {});
      // Still pending when the loop goes, and held by nobody else; the token shows that its
      // callback went too.
      abandoned->start(never_ms);
      survivor = loop->create_periodic_timer();
      survivor->start(never_ms);
    });
  }
  EXPECT_EQ(token.use_count(), 1);
  // The loop is gone by now, so stopping must work without it.
  survivor->stop();
  EXPECT_EQ(survivor->ref_count(), 1);
}

}  // namespace
}  // namespace gim
