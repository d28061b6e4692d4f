#include "crowd.h"

#include <atomic>
#include <thread>

#include "support/payload.h"
#include "workload.h"

namespace bench {
namespace {

/// Serves each connection that comes with the whole answer, until `count` came or none comes for a while.
void serve_all(hop& relays, int count, const std::string& answer) {
  std::vector<std::thread> senders;
  try {
    for (int served = 0; served < count; ++served) {
      senders.emplace_back([stream = relays.accept(), &answer]() mutable {
        try {
          stream.send(answer);
        } catch (const std::exception&) {
          // The client is gone, or took too long: it counts as failed.
        }
      });
    }
  } catch (const std::exception&) {
    // The clients that are still missing failed before they reached the service.
  }
  for (std::thread& sender : senders) sender.join();
}

}  // namespace

crowd_figures measure_crowd(hop& relays, const crowd_plan& plan) {
  const std::string answer = support::payload(plan.bytes);
  std::atomic<int> whole{0};
  const clock::time_point start = clock::now();
  std::thread server([&] { serve_all(relays, plan.downloads, answer); });

  std::vector<std::thread> clients;
  clients.reserve(plan.downloads);
  for (int client = 0; client < plan.downloads; ++client) {
    clients.emplace_back([&] {
      try {
        support::tcp_stream stream = relays.ask();
        if (stream.receive_all() == answer) ++whole;
      } catch (const std::exception&) {
        // Refused, or stalled beyond patience.
      }
    });
  }
  for (std::thread& client : clients) client.join();
  const double elapsed = seconds_since(start);
  server.join();
  return {static_cast<double>(whole) * static_cast<double>(plan.bytes) / elapsed, whole};
}

}  // namespace bench
