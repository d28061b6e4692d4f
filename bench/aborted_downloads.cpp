#include "aborted_downloads.h"

#include <atomic>
#include <future>

#include "support/payload.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

constexpr std::size_t block_size = 1'000'000;
/// What a client reads before it aborts, so that the relays are busy with its download.
constexpr std::size_t read_before_abort = 100'000;
/// Longer than any engine keeps a session whose peer has gone silent.
constexpr auto longest_outliving = 75s;

/// Sends blocks until told to stop, while its service reads and drops them.
std::future<void> upload(hop& relays, const std::atomic<bool>& done) {
  return std::async(std::launch::async, [connection = relays.connect(), &done]() mutable {
    auto draining = std::async(std::launch::async, [&] {
      while (!connection.server.receive_some().empty()) {
      }
    });
    const std::string block = support::payload(block_size);
    while (!done && connection.client.send(block)) {
    }
    connection.client.close();
    draining.get();
  });
}

double abort_a_download(hop& relays) {
  auto [client, server] = relays.connect();
  // More than the relays hold, so the far end is still sending when the client goes.
  auto serving = std::async(std::launch::async, [&server = server] {
    const std::string block = support::payload(block_size);
    while (server.send_some(block, 100ms) != 0) {
    }
  });
  client.receive(read_before_abort);
  client.abort();
  const clock::time_point aborted = clock::now();
  serving.get();  // the far end's own buffers fill, or it ends the connection
  if (!server.is_readable(std::chrono::duration_cast<std::chrono::milliseconds>(longest_outliving))) {
    throw std::runtime_error("a far session outlived its client for good");
  }
  server.receive_all();
  return std::chrono::duration<double>(clock::now() - aborted).count();
}

}  // namespace

std::vector<double> measure_far_session_outliving_its_client(hop& relays, const abort_plan& plan) {
  std::atomic<bool> done{false};
  std::vector<std::future<void>> uploads;
  for (int i = 0; i < plan.uploads; ++i) uploads.push_back(upload(relays, done));
  std::vector<double> times;
  try {
    for (int i = 0; i < plan.aborts; ++i) times.push_back(abort_a_download(relays));
  } catch (...) {
    done = true;
    throw;
  }
  done = true;
  for (auto& each : uploads) each.get();
  return times;
}

}  // namespace bench
