#include "crowd.h"

#include <atomic>
#include <thread>

#include "support/payload.h"
#include "workload.h"

namespace bench {
namespace {

enum class ending { whole, refused_or_reset, stalled, cut_or_altered };

/// Serves each connection that comes with the whole answer, until `count` came or none comes for a while.
void serve_all(hop& relays, int count, const std::string& answer) {
  std::vector<std::thread> senders;
  try {
    for (int served = 0; served < count; ++served) {
      senders.emplace_back([stream = relays.accept(), &answer]() mutable {
        try {
          if (stream.send(answer)) return;
        } catch (const std::exception&) {
          // The client took too long.
        }
        // An orderly end would tell the relay that the answer is complete, and a short download would look like its
        // fault.
        stream.abort();
      });
    }
  } catch (const std::exception&) {
    // The clients that are still missing failed before they reached the service.
  }
  for (std::thread& sender : senders) sender.join();
}

bool begins(const std::string& whole, const std::string& part) { return whole.compare(0, part.size(), part) == 0; }

ending download(hop& relays, const std::string& answer) {
  support::tcp_stream stream;
  try {
    stream = relays.ask();
  } catch (const std::exception&) {
    return ending::refused_or_reset;
  }
  std::string body;
  try {
    for (std::string more; !(more = stream.receive_some()).empty();) body += more;
  } catch (const std::exception&) {
    return begins(answer, body) ? ending::stalled : ending::cut_or_altered;
  }
  if (!begins(answer, body)) return ending::cut_or_altered;
  if (stream.was_reset()) return ending::refused_or_reset;
  return body.size() == answer.size() ? ending::whole : ending::cut_or_altered;
}

}  // namespace

crowd_figures measure_crowd(hop& relays, const crowd_plan& plan) {
  const std::string answer = support::payload(plan.bytes);
  std::atomic<int> endings[4] = {};
  const clock::time_point start = clock::now();
  std::thread server([&] { serve_all(relays, plan.downloads, answer); });

  std::vector<std::thread> clients;
  clients.reserve(plan.downloads);
  for (int client = 0; client < plan.downloads; ++client) {
    clients.emplace_back([&] { ++endings[static_cast<int>(download(relays, answer))]; });
  }
  for (std::thread& client : clients) client.join();
  const double elapsed = seconds_since(start);
  server.join();
  const auto count = [&](ending kind) { return endings[static_cast<int>(kind)].load(); };
  const int whole = count(ending::whole);
  return {static_cast<double>(whole) * static_cast<double>(plan.bytes) / elapsed, whole,
          count(ending::refused_or_reset), count(ending::stalled), count(ending::cut_or_altered)};
}

}  // namespace bench
