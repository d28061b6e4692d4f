// Usage: ravolink_soak threaded|asynchronous SECONDS [SEED]
// Keeps a hop of two instances inside this process under rough use, then checks that the process holds no more than it
// did after warming up. The first finding ends the run with status 1.

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <iostream>
#include <vector>

#include "foundation/text.h"
#include "soak_garbage.h"
#include "soak_transfer.h"
#include "support/process_usage.h"
#include "support/relay.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;
using support::engine;

constexpr int client_count = 8;
constexpr int datagrams_in_a_burst = 20;
// The pauses keep the system from running out of ports, each of which rests for a minute after its use.
constexpr auto longest_client_pause = 300ms;
constexpr auto longest_garbage_pause = 100ms;
constexpr auto longest_restart_pause = 1000ms;
constexpr auto progress_interval = 30s;
/// The UDT library frees a socket a few seconds after its close.
constexpr auto release_delay = 4s;
/// A run that takes this much longer than it should hangs, and is ended by SIGALRM.
constexpr auto longest_overtime = 5min;
constexpr int warm_up_divisor = 5;
/// The warm-up of a shorter run is over before the pools have filled, so its memory gets no verdict.
constexpr auto shortest_run_for_memory = 1min;
/// The UDT library's packet pool keeps the size of its busiest moment, and the allocator some of what was freed.
constexpr double memory_allowance_mb = 16;
constexpr double megabyte = 1e6;

/// On a busy machine a slow connect must not take the bytes off UDT.
const char patient[] = "udt_connect_time_limit=10000\n";

struct holdings {
  static holdings now() {
    malloc_trim(0);
    const auto heap = mallinfo2();
    return {support::open_descriptors(), support::running_threads(),
            static_cast<double>(heap.uordblks + heap.hblkhd) / megabyte,
            static_cast<double>(support::resident_bytes()) / megabyte};
  }

  std::string text() const {
    return gim::format_text("%d descriptors, %d threads, %.1f MB allocated, %.1f MB resident", descriptors, threads,
                            allocated_mb, resident_mb);
  }

  int descriptors;
  int threads;
  double allocated_mb;
  double resident_mb;
};

class soak_run {
 public:
  soak_run(engine kind, std::uint64_t seed) : kind_(kind), next_seed_(seed) {}

  void run(clock::duration length) {
    alarm(static_cast<unsigned>((length + longest_overtime) / 1s));
    say("at the start: " + at_rest_.text());
    apply_load(length / warm_up_divisor);
    const holdings warm = settle("warmed up");
    apply_load(length - length / warm_up_divisor);
    const holdings last = settle("at the end");
    say(tally());
    // A sanitizer holds freed memory back, and looks for leaks itself.
    const double growth_mb = std::max(last.allocated_mb - warm.allocated_mb, last.resident_mb - warm.resident_mb);
    const bool judged = !SANITIZED && length >= shortest_run_for_memory;
    if (judged && growth_mb > memory_allowance_mb) throw std::runtime_error("memory has grown");
    say("passed");
  }

 private:
  using activity = void (soak_run::*)(dice&);

  void apply_load(clock::duration length) {
    const clock::time_point end = clock::now() + length;
    std::vector<activity> activities(client_count, &soak_run::visit);
    activities.insert(activities.end(), {&soak_run::pester, &soak_run::start_and_stop});
    std::vector<std::future<void>> threads;
    threads.reserve(activities.size());
    for (const activity each : activities) {
      threads.push_back(std::async(std::launch::async, &soak_run::repeat, this, each, dice(next_seed_++), end));
    }
    for (std::future<void>& thread : threads) {
      while (thread.wait_for(progress_interval) == std::future_status::timeout) say(tally());
      thread.get();
    }
  }

  void repeat(activity step, dice luck, clock::time_point end) {
    try {
      do (this->*step)(luck);
      while (!failed_ && clock::now() < end);
    } catch (const std::exception& finding) {
      say(finding.what());  // at once, since whatever is wrong may keep the other threads from ending
      failed_ = true;
      throw;
    }
  }

  void visit(dice& luck) {
    const bool finishes = luck.one_in(2);
    checked_bytes_ += (finishes ? finished_transfer : aborted_transfer)(near_.tcp_port(), luck);
    ++(finishes ? finished_ : aborted_);
    luck.pause(longest_client_pause);
  }

  void pester(dice& luck) {
    const support::relay_ports& victim = luck.one_in(2) ? near_ : far_;
    garbage_.pester_tcp(victim.tcp_port(), luck);
    for (int i = 0; i < datagrams_in_a_burst; ++i) garbage_.pester_udp(victim.udt_port(), luck);
    ++garbage_bursts_;
    luck.pause(longest_garbage_pause);
  }

  void start_and_stop(dice& luck) {
    support::relay_instance far(library_, kind_, patient);
    support::relay_instance near(library_, kind_, patient + support::next_proxy(far.udt_port()));
    const bool near_first = luck.one_in(2);
    checked_bytes_ += interrupted_transfer(near.tcp_port(), luck, [&] {
      (near_first ? near : far).stop();
      (near_first ? far : near).stop();
    });
    stopped_instances_ += 2;
    read_log();
    luck.pause(longest_restart_pause);
  }

  void read_log() {
    const std::string log = library_.take_log();
    fall_backs_ += support::count_of(log, "switch to tcp");
    time_outs_ += support::count_of(log, "handle_error " + std::to_string(ETIMEDOUT));
  }

  holdings settle(const std::string& moment) {
    const bool level = support::eventually(
        [&] {
          return support::open_descriptors() <= at_rest_.descriptors && support::running_threads() <= at_rest_.threads;
        },
        longest_silence);
    if (kind_ == engine::threaded) std::this_thread::sleep_for(release_delay);
    read_log();
    const holdings held = holdings::now();
    say(moment + ": " + held.text());
    if (!level) throw std::runtime_error("descriptors or threads were left behind");
    return held;
  }

  std::string tally() const {
    return gim::format_text(
        "%d transfers finished, %d aborted, %.0f MB checked, %d fell back to TCP, %d timed out; garbage: %d "
        "connections, %d "
        "datagrams; %d instances stopped",
        finished_.load(), aborted_.load(), static_cast<double>(checked_bytes_) / megabyte, fall_backs_.load(),
        time_outs_.load(), garbage_bursts_.load(), garbage_bursts_ * datagrams_in_a_burst, stopped_instances_.load());
  }

  void say(const std::string& text) const {
    const auto seconds = static_cast<int>((clock::now() - start_) / 1s);
    std::cout << gim::format_text("%-12s %4d s  ", support::name_of(kind_), seconds) + text + '\n' << std::flush;
  }

  const engine kind_;
  std::uint64_t next_seed_;
  const clock::time_point start_ = clock::now();
  /// Under load, only the thread that starts and stops instances calls it.
  support::relay_library library_;
  support::relay_instance far_{library_, kind_, patient};
  support::relay_instance near_{library_, kind_, patient + support::next_proxy(far_.udt_port())};
  garbage_source garbage_;
  const holdings at_rest_ = holdings::now();

  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> checked_bytes_{0};
  std::atomic<int> finished_{0};
  std::atomic<int> aborted_{0};
  std::atomic<int> fall_backs_{0};
  std::atomic<int> time_outs_{0};
  std::atomic<int> garbage_bursts_{0};
  std::atomic<int> stopped_instances_{0};
};

/// Left to itself, the allocator raises this threshold to the size of our payloads, and then keeps twice that for each
/// of its arenas: hundreds of MB of free memory, in which a leak would go unnoticed. And only in the first arena
/// does `malloc_trim` return all that is free.
void have_freed_memory_returned() {
  constexpr int default_threshold = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, default_threshold);
  mallopt(M_ARENA_MAX, 1);
}

engine engine_named(const std::string& name) {
  for (const engine kind : {engine::threaded, engine::asynchronous}) {
    if (name == support::name_of(kind)) return kind;
  }
  throw std::invalid_argument("no engine is called " + name);
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) try {
  if (argc < 3) throw std::invalid_argument("usage: ravolink_soak threaded|asynchronous SECONDS [SEED]");
  const std::uint64_t seed = argc > 3 ? std::stoull(argv[3]) : 1;
  soak::have_freed_memory_returned();
  soak::soak_run(soak::engine_named(argv[1]), seed).run(std::chrono::seconds(std::stoi(argv[2])));
  return 0;
} catch (const std::exception& failure) {
  std::cerr << "soak failed: " << failure.what() << '\n';
  return 1;
}
