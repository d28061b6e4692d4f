// Usage: ravolink_bench [--quick] [clean|long|requests|sessions|crowd|aborts|levels|http]...
// Measures hops of two relay processes against the bare UDT library, and prints one table; progress goes to standard
// error. The status is 1 when a target is missed and 2 when a measurement failed. `--quick` only shows that everything
// runs: its figures mean nothing and get no verdict.

#include <algorithm>
#include <functional>
#include <iostream>

#include "aborted_downloads.h"
#include "crowd.h"
#include "foundation/text.h"
#include "kept_connection.h"
#include "level_test.h"
#include "peers.h"
#include "results_table.h"
#include "standing_sessions.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using support::engine;

constexpr engine threaded = engine::threaded;
constexpr engine asynchronous = engine::asynchronous;

// The number is the size of one shown unit in what the figures are kept in, such as bytes or
// seconds: a delay of 0.02 appears as 20 ms, and a processor share of 0.03 as 3 % of a core.
constexpr unit megabytes_per_second{"MB/s", 1e6};
constexpr unit in_milliseconds{"ms", 1e-3};
constexpr unit kilobytes{"kB", 1e3};
constexpr unit megabytes{"MB", 1e6};
constexpr unit percent_of_a_core{"% of a core", 1e-2};
constexpr unit in_sessions{"sessions", 1};
constexpr unit in_seconds{"s", 1};
constexpr unit answers_per_second{"answers/s", 1};

/// A far session that hears nothing of its client's end holds the target's connection until 30 s of silence end it.
constexpr double longest_outliving_seconds = 2;

/// The asynchronous engine acknowledges every 200 ms, and has at most 8192 packets of 1300 bytes under way.
constexpr double window_ceiling = 8192 * 1300 / 0.2;
// Bytes for each idle session. `add_session_rows` holds only the asynchronous engine to it, so the
// threaded engine's memory is shown without a target.
constexpr double asynchronous_session_budget = 64'000;

// One way, while the titles give the 100 ms of a round trip. `long_wire_title` spells out delay
// and rate as fixed text, so a change to either constant needs one there too.
constexpr auto long_wire_delay = 50ms;
constexpr std::uint64_t long_wire_rate = 100'000'000;

// The sizes of one whole run. Both plans below fill it by position, nested plans included, so a
// field that is added or moved here has to follow in both.
struct plan {
  int rounds;
  /// For the clean wire, on which the library's speed varies twofold from one connection to the next.
  int noisy_rounds;
  /// Includes the library's slow start, which takes two seconds when acknowledgements come only every 200 ms.
  milliseconds download;
  milliseconds requests;
  milliseconds kept_connection;
  session_plan sessions;
  crowd_plan crowd;
  abort_plan aborts;
  // Extra settings for both relays of a hop. `hop` appends the near relay's next hop directly to
  // this text, so it must be empty or end with a newline.
  const char* settings;
};

// `{200, 2'000'000}` stands for 200 downloads of 2 MB each, and `{8, 60}` for 60 aborts while 8
// uploads run. Crowds and aborts take place once for each of their pairings of engines, whatever
// `rounds` says.
constexpr plan full_plan{3, 5, 6s, 500ms, 2s, {10, 1000, 51, 3s}, {200, 2'000'000}, {8, 60}, ""};
/// It runs on busy machines, where a slow connect must not take a session off UDT.
constexpr plan quick_plan{
    1, 1, 100ms, 10ms, 50ms, {2, 10, 3, 50ms}, {4, 100'000}, {1, 2}, "udt_connect_time_limit=10000\n"};

/// A peer and what it reached in each round.
struct contender {
  std::string name;
  std::function<double(const wire&)> measure;
  std::vector<double> figures = {};

  // The median keeps a single odd round from deciding the row. It means something only after
  // `take_turns` has filled `figures`, and so does the reference made from it.
  double figure() const { return median(figures); }
  reference as_reference() const { return {name, figure()}; }
};

void show_progress(const std::string& title, int round, int rounds, const std::string& outcome) {
  std::cerr << title << ", round " << round << " of " << rounds << ": " << outcome << std::endl;
}

/// Every round gives each peer a turn, so that whatever else the machine does falls on all alike.
void take_turns(const std::string& title, int rounds, wire conditions, const unit& shown_in,
                const std::vector<contender*>& peers) {
  for (int round = 1; round <= rounds; ++round) {
    // The seed follows the round, so all peers of one round get the same one and the next round
    // brings another. `conditions` is this function's own copy, and a clean wire has no seed to
    // set.
    if (conditions) conditions->seed = round;
    for (contender* peer : peers) {
      peer->figures.push_back(peer->measure(conditions));
      show_progress(title, round, rounds, peer->name + ' ' + shown_in.show(peer->figures.back()));
    }
  }
}

wire long_wire(double loss) {
  support::link_conditions conditions;
  conditions.delay = long_wire_delay;
  conditions.rate = long_wire_rate;
  conditions.loss = loss;
  return conditions;
}

// `loss` is a fraction and appears as a percentage: 0.001 gives "0.1% loss" and 0 gives "0% loss".
std::string long_wire_title(double loss) {
  return gim::format_text("download, 100 ms, 100 Mbit/s, %g%% loss", loss * 100);
}

contender bare_library(workload kind, milliseconds length) {
  return {"bare library", [=](const wire& conditions) { return measure_bare_library(conditions, kind, length); }};
}

// Runs the groups one by one and collects their rows in the order of the calls. Where a row has a
// goal, it bounds the ratio of the figure to its reference, so `at_most` 1 means no more than the
// reference itself. An exception from a group passes through to `main`, and then no table is
// printed.
class benchmark {
 public:
  explicit benchmark(const plan& sizes) : plan_(sizes) {}

  void run(const std::string& group) {
    // A new group needs its name here, in the message below and in the list that the free function
    // `run` uses when none is given.
    if (group == "clean") return clean_downloads();
    if (group == "long") return long_downloads();
    if (group == "requests") return requests();
    if (group == "sessions") return sessions();
    if (group == "crowd") return crowds();
    if (group == "aborts") return aborts();
    if (group == "levels") return level_tests();
    if (group == "http") return http_toolkit();
    throw std::invalid_argument(
        "usage: ravolink_bench [--quick] [clean|long|requests|sessions|crowd|aborts|levels|http]...");
  }

  const std::vector<result>& results() const { return results_; }

 private:
  void clean_downloads() {
    const std::string title = "download, clean wire";
    // The near relay is the client's and the far one the service's, so a download flows from far
    // to near. `from_threads` below therefore has the threaded engine at its far end.
    const auto downloading = [&](engine near, engine far) {
      return relays(near, far, workload::download, plan_.download);
    };
    contender bare = bare_library(workload::download, plan_.download);
    contender threads = downloading(threaded, threaded);
    take_turns(title, plan_.noisy_rounds, {}, megabytes_per_second, {&bare, &threads});
    add_rate(title, threads, bare.as_reference(), 0.75);

    contender events = downloading(asynchronous, asynchronous);
    contender from_threads = downloading(asynchronous, threaded);
    contender from_events = downloading(threaded, asynchronous);
    take_turns(title, plan_.rounds, {}, megabytes_per_second, {&events, &from_threads, &from_events});
    const reference ceiling{"window's ceiling", window_ceiling};
    // With the ceiling at 8192 * 1300 / 0.2, or 53.2 MB/s, the asynchronous pair must reach 42.6
    // MB/s and each mixed pair 26.6 MB/s.
    add_rate(title, events, ceiling, 0.8);
    add_rate(title, from_threads, ceiling, 0.5);
    add_rate(title, from_events, ceiling, 0.5);
  }

  void long_downloads() {
    for (const double loss : {0.0, 0.001}) long_download(loss, 0.9);
    long_download(0.01, std::nullopt);
  }

  /// The target is for the threaded engine alone: the asynchronous one has no congestion control to keep up with.
  void long_download(double loss, std::optional<double> least_ratio) {
    contender bare = bare_library(workload::download, plan_.download);
    contender threads = relays(threaded, threaded, workload::download, plan_.download);
    contender events = relays(asynchronous, asynchronous, workload::download, plan_.download);
    take_turns(long_wire_title(loss), plan_.rounds, long_wire(loss), megabytes_per_second, {&bare, &threads, &events});
    add_rate(long_wire_title(loss), threads, bare.as_reference(), least_ratio);
    add_rate(long_wire_title(loss), events, bare.as_reference(), std::nullopt);
  }

  void requests() {
    const std::string title = "1-byte request, 20 kB reply";
    contender bare = bare_library(workload::requests, plan_.requests);
    contender threads = relays(threaded, threaded, workload::requests, plan_.requests);
    contender events = relays(asynchronous, asynchronous, workload::requests, plan_.requests);
    take_turns(title, plan_.noisy_rounds, {}, in_milliseconds, {&bare, &threads, &events});
    // Pushed directly and not through `add_rate`, because these figures are times and a smaller
    // one is better: with the bare library at 2 ms, a relayed request may take 6 ms.
    for (const contender* each : {&threads, &events}) {
      results_.push_back({title + ": " + each->name, in_milliseconds, each->figure(), bare.as_reference(),
                          target{target::at_most, 3}});
    }
  }

  // The engines alternate within each round, so that a busy spell of the machine does not fall on
  // one of them alone. The rows wait until both are done, which keeps those of one engine
  // together.
  void sessions() {
    std::vector<session_figures> threads;
    std::vector<session_figures> events;
    for (int round = 1; round <= plan_.rounds; ++round) {
      threads.push_back(stand_sessions(threaded, round));
      events.push_back(stand_sessions(asynchronous, round));
    }
    add_session_rows(threaded, threads);
    add_session_rows(asynchronous, events);
  }

  void level_tests() {
    const std::vector<result> rows = measure_level_tests(plan_.rounds);
    results_.insert(results_.end(), rows.begin(), rows.end());
  }

  void http_toolkit() {
    const std::string title = "HTTP toolkit, answers a second on one kept connection";
    std::vector<double> figures;
    for (int round = 1; round <= plan_.rounds; ++round) {
      figures.push_back(measure_answers_on_kept_connection(plan_.kept_connection));
      show_progress(title, round, plan_.rounds, answers_per_second.show(figures.back()));
    }
    results_.push_back({title, answers_per_second, median(figures)});
  }

  /// The near end is the one that closes, and so the one whose shutdown packets may be lost.
  void aborts() {
    for (const engine far : {asynchronous, threaded}) {
      hop fresh(asynchronous, far, {}, plan_.settings);
      const std::vector<double> times = measure_far_session_outliving_its_client(fresh, plan_.aborts);
      // There must be at least one time here, so a plan needs at least one abort.
      const double longest = *std::max_element(times.begin(), times.end());
      const std::string title = gim::format_text(
          "aborted download among %d uploads, time that its far session outlives it: %s to asynchronous",
          plan_.aborts.uploads, support::name_of(far));
      show_progress(title, 1, 1, in_seconds.show(longest) + " at most");
      results_.push_back({title + ", median", in_seconds, median(times)});
      // The limit applies to the slowest abort: 1.5 s is 0.75 of it and passes, while 2.4 s is 1.2
      // and misses, however low the median is.
      results_.push_back({title + ", longest", in_seconds, longest, reference{"limit", longest_outliving_seconds},
                          target{target::at_most, 1}});
    }
  }

  // Makes new relays for each call, so no round's memory figure includes what an earlier round
  // left in the processes. It only measures and reports progress; `add_session_rows` makes the
  // rows from all rounds.
  session_figures stand_sessions(engine kind, int round) const {
    hop fresh(kind, kind, {}, plan_.settings);
    const session_figures figures = measure_standing_sessions(fresh, plan_.sessions);
    show_progress("idle sessions", round, plan_.rounds,
                  support::name_of(kind) + (' ' + kilobytes.show(figures.bytes_per_session)) + " each, connects in " +
                      in_milliseconds.show(figures.connect_among_few) + " and " +
                      in_milliseconds.show(figures.connect_among_many));
    return figures;
  }

  void add_session_rows(engine kind, const std::vector<session_figures>& rounds) {
    const auto all = [&](double session_figures::*member) {
      std::vector<double> figures;
      figures.reserve(rounds.size());
      for (const session_figures& round : rounds) figures.push_back(round.*member);
      return figures;
    };
    const auto title = [&](const char* what) {
      return gim::format_text("%d idle sessions, %s: %s", plan_.sessions.many, what, support::name_of(kind));
    };

    // The minimum and not the median, which would hide a single bad round: one session missing in
    // one round is enough to miss the target.
    const std::vector<double> served = all(&session_figures::served);
    results_.push_back({title("served in the worst round"), in_sessions,
                        *std::min_element(served.begin(), served.end()),
                        reference{"opened", static_cast<double>(plan_.sessions.many)}, target{target::at_least, 1}});
    results_.push_back({title("memory for each"), kilobytes, median(all(&session_figures::bytes_per_session))});
    // `results_.back()` is the memory row pushed just above, so nothing may be pushed in between.
    if (kind == asynchronous) {
      results_.back().against = {"budget", asynchronous_session_budget};
      results_.back().goal = {target::under, 1};
    }
    results_.push_back({title("CPU"), percent_of_a_core, median(all(&session_figures::processor_share))});
    // Compares the engine with itself, so that the machine's speed matters less: if connecting
    // takes 2 ms beside few sessions, it may take 4 ms beside many.
    results_.push_back(
        {title("connect and grant"), in_milliseconds, median(all(&session_figures::connect_among_many)),
         reference{gim::format_text("with %d", plan_.sessions.few), median(all(&session_figures::connect_among_few))},
         target{target::at_most, 2}});
  }

  /// Once for each pairing: a crowd has no noise to smooth, only its failures to count.
  void crowds() {
    const std::string title = gim::format_text("%d downloads of %s at once", plan_.crowd.downloads,
                                               megabytes.show(static_cast<double>(plan_.crowd.bytes)).c_str());
    for (const engine near : {threaded, asynchronous}) {
      for (const engine far : {threaded, asynchronous}) {
        hop fresh(near, far, {}, plan_.settings);
        const crowd_figures figures = measure_crowd(fresh, plan_.crowd);
        const std::string name = title + ": " + support::name_of(near) + " near, " + support::name_of(far) + " far";
        show_progress(
            name, 1, 1,
            megabytes_per_second.show(figures.rate) +
                gim::format_text(", %d whole, %d refused or reset, %d stalled, %d cut or altered", figures.whole,
                                 figures.refused_or_reset, figures.stalled, figures.cut_or_altered));
        const reference started{"started", static_cast<double>(plan_.crowd.downloads)};
        results_.push_back({name, megabytes_per_second, figures.rate});
        // Shown against the number started but without a goal, since an overloaded relay may
        // refuse. Only the next row is judged, and its ratio must be 0, so one altered download in
        // 200 (0.005) already misses.
        results_.push_back({name + ", arrived whole", in_sessions, static_cast<double>(figures.whole), started});
        results_.push_back({name + ", ended early in good order, or altered", in_sessions,
                            static_cast<double>(figures.cut_or_altered), started, target{target::at_most, 0}});
      }
    }
  }

  contender relays(engine near, engine far, workload kind, milliseconds length) const {
    std::string name = support::name_of(far);
    if (near != far) name += std::string(" to ") + support::name_of(near);  // the way that a download goes
    // Each call builds its own hop, so every round has fresh relay processes. `settings` has a
    // capture of its own because using `plan_` inside would capture `this` and tie the contender
    // to the benchmark.
    return {name, [=, settings = plan_.settings](const wire& conditions) {
              hop fresh(near, far, conditions, settings);
              return measure_relays(fresh, kind, length);
            }};
  }

  void add_rate(const std::string& title, const contender& peer, const reference& against,
                std::optional<double> least_ratio) {
    results_.push_back({title + ": " + peer.name, megabytes_per_second, peer.figure(), against});
    if (least_ratio) results_.back().goal = {target::at_least, *least_ratio};
  }

  const plan plan_;
  std::vector<result> results_;
};

int run(std::vector<std::string> groups) {
  // `--quick` counts only as the first argument and is then removed, so that `--quick` alone
  // leaves no groups and runs them all.
  const bool quick = !groups.empty() && groups.front() == "--quick";
  if (quick) groups.erase(groups.begin());
  if (groups.empty()) groups = {"clean", "long", "requests", "sessions", "crowd", "aborts", "levels", "http"};

  // Comes before any relay starts, because a process inherits its limits at its start.
  raise_descriptor_limit();
  benchmark measurements(quick ? quick_plan : full_plan);
  for (const std::string& group : groups) measurements.run(group);

  const std::vector<result>& results = measurements.results();
  std::cout << '\n' << results_table(results, /*with_verdicts=*/!quick);
  // A quick run returns 0 even when a figure misses its target; only an exception changes its
  // status.
  return !quick && std::any_of(results.begin(), results.end(), std::mem_fn(&result::misses_its_target)) ? 1 : 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) try {
  return bench::run({argv + 1, argv + argc});
} catch (const std::exception& failure) {
  std::cerr << "bench failed: " << failure.what() << '\n';
  return 2;
}
