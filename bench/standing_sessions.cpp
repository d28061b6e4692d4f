#include "standing_sessions.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>

#include "support/process_usage.h"
#include "workload.h"

namespace bench {
namespace {

using sessions = std::vector<support::relayed_connection>;
/// Of the near and of the far instance.
using readings = std::array<double, 2>;

/// Leaves the relays time to end one probe before the next is timed.
constexpr std::chrono::milliseconds pause_between_probes{10};

readings resident_bytes(const hop& relays) {
  const auto of = [](pid_t process) { return static_cast<double>(support::resident_bytes(process)); };
  return {of(relays.near_process()), of(relays.far_process())};
}

readings processor_seconds(const hop& relays) {
  const auto of = [](pid_t process) { return std::chrono::duration<double>(support::processor_time(process)).count(); };
  return {of(relays.near_process()), of(relays.far_process())};
}

double larger_growth(const readings& before, const readings& after) {
  return std::max(after[0] - before[0], after[1] - before[1]);
}

void open_up_to(int count, hop& relays, sessions& standing) {
  while (static_cast<int>(standing.size()) < count) standing.push_back(relays.connect());
}

double time_connects(hop& relays, int probes) {
  std::vector<double> times;
  for (int i = 0; i < probes; ++i) {
    std::this_thread::sleep_for(pause_between_probes);
    const clock::time_point start = clock::now();
    const support::relayed_connection probe = relays.connect();
    times.push_back(seconds_since(start));
  }
  return median(times);
}

double idle_processor_share(const hop& relays, std::chrono::milliseconds idle_time) {
  const clock::time_point start = clock::now();
  const readings before = processor_seconds(relays);
  std::this_thread::sleep_for(idle_time);
  return larger_growth(before, processor_seconds(relays)) / seconds_since(start);
}

int count_served(sessions& standing) {
  int served = 0;
  for (auto& [client, server] : standing) {
    const std::string message = "from port " + std::to_string(client.port());
    client.send(message);
    server.send(server.receive(message.size()));
    if (client.receive(message.size()) == message) ++served;
  }
  return served;
}

}  // namespace

session_figures measure_standing_sessions(hop& relays, const session_plan& plan) {
  session_figures figures{};
  sessions standing;
  open_up_to(plan.few, relays, standing);
  // Before the probes, whose memory the later sessions would otherwise get for nothing.
  const readings memory_with_few = resident_bytes(relays);
  figures.connect_among_few = time_connects(relays, plan.probes);

  open_up_to(plan.many, relays, standing);
  relays.expect_only_udt();
  figures.processor_share = idle_processor_share(relays, plan.idle_time);
  figures.bytes_per_session = larger_growth(memory_with_few, resident_bytes(relays)) / (plan.many - plan.few);
  figures.connect_among_many = time_connects(relays, plan.probes);
  figures.served = count_served(standing);
  return figures;
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace bench
