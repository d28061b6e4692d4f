#include "soak_transfer.h"

#include <future>

#include "support/socks4_client.h"

namespace soak {
namespace {

constexpr std::size_t transfer_size_bits = 23;
/// Fits into the buffers on the way, so it can be sent before anybody reads.
constexpr std::size_t backflow_size_bits = 15;
constexpr std::chrono::milliseconds longest_hesitation{20};

/// The end of a stream may take its time: when the packets that announce it are lost, only silence tells.
std::string receive_to_the_end(support::tcp_stream& stream) {
  for (std::string bytes; stream.is_readable(longest_silence);) {
    const std::string more = stream.receive_some();
    if (more.empty()) return bytes;
    bytes += more;
  }
  throw std::runtime_error("a stream neither goes on nor ends");
}

struct transfer {
  transfer(std::uint16_t relay_port, dice& luck) : bytes(luck.bytes(luck.size(transfer_size_bits))) {
    support::tcp_listener service;
    auto [client, server] = support::connect_through(relay_port, service);
    sender = std::move(client);
    receiver = std::move(server);
    if (luck.one_in(2)) std::swap(sender, receiver);
  }

  std::size_t expect_prefix(const std::string& received) const {
    return expect_equal(received, bytes.substr(0, received.size()));
  }

  static std::size_t expect_equal(const std::string& received, const std::string& sent) {
    if (received != sent) throw std::runtime_error("wrong bytes: " + support::difference(received, sent));
    return received.size();
  }

  const std::string bytes;
  support::tcp_stream sender;
  support::tcp_stream receiver;
};

/// Sends everything, and waits for the relay to pass on an end that came about elsewhere.
std::future<void> send_until_ended(transfer& run) {
  return std::async(std::launch::async, [&run] {
    run.sender.send(run.bytes);
    transfer::expect_equal(receive_to_the_end(run.sender), "");
  });
}

}  // namespace

std::size_t finished_transfer(std::uint16_t relay_port, dice& luck) {
  transfer run(relay_port, luck);
  const std::string backflow = luck.bytes(luck.size(backflow_size_bits));
  auto sending = std::async(std::launch::async, [&] {
    run.sender.send(run.bytes);
    std::string received = run.sender.receive(backflow.size());
    run.sender.close();
    return received;
  });
  run.receiver.send(backflow);
  luck.pause(longest_hesitation);
  const std::size_t checked = transfer::expect_equal(receive_to_the_end(run.receiver), run.bytes);
  return checked + transfer::expect_equal(sending.get(), backflow);
}

std::size_t aborted_transfer(std::uint16_t relay_port, dice& luck) {
  transfer run(relay_port, luck);
  const std::size_t cut = luck.up_to(run.bytes.size());
  std::future<void> sending;
  std::string received;
  if (luck.one_in(2)) {
    sending = std::async(std::launch::async, [&] {
      run.sender.send(std::string_view(run.bytes).substr(0, cut));
      run.sender.abort();
    });
    received = receive_to_the_end(run.receiver);
  } else {
    sending = send_until_ended(run);
    received = run.receiver.receive(cut);
    run.receiver.abort();
    transfer::expect_equal(received, run.bytes.substr(0, cut));
  }
  sending.get();
  return run.expect_prefix(received);
}

std::size_t interrupted_transfer(std::uint16_t relay_port, dice& luck, const std::function<void()>& stop_relays) {
  transfer run(relay_port, luck);
  std::future<void> sending = send_until_ended(run);
  std::string received = run.receiver.receive(luck.up_to(run.bytes.size()));
  stop_relays();
  received += receive_to_the_end(run.receiver);
  sending.get();
  return run.expect_prefix(received);
}

}  // namespace soak
