// A hop whose far or near relay stands still for a while, as under a debugger, in a suspended virtual machine or on a
// host deep in swap, or whose far relay dies on a long and lossy link, or whose relay is killed: a stream that ends in
// good order has every byte.

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <vector>

#include "end_to_end/relay_fixture.h"
#include "support/lossy_forwarder.h"

namespace support {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

constexpr std::size_t transfer_size = 5 * megabyte;
constexpr std::size_t block_size = 100'000;
constexpr auto block_interval = 100ms;  // 1 MB/s: the standstill finds the transfer under way
constexpr std::size_t standstill_start = 1'500'000;

/// What a receiver got, and how its stream ended.
struct outcome {
  std::string bytes;
  bool ended = false;
  bool reset = false;
};

/// Reads into `seen` until the stream ends, or until nothing has come for `silence`.
void receive_rest(tcp_stream& stream, outcome& seen, std::chrono::milliseconds silence = 150s) {
  while (stream.is_readable(silence)) {
    const std::string block = stream.receive_some();
    if (block.empty()) {
      seen.ended = true;
      break;
    }
    seen.bytes += block;
  }
  seen.reset = stream.was_reset();
}

outcome receive_to_the_end(tcp_stream& stream, std::chrono::milliseconds silence = 150s) {
  outcome seen;
  receive_rest(stream, seen, silence);
  return seen;
}

/// A stream that ends in good order has every byte; one that has fewer ends with a reset.
void expect_whole_or_reset(const outcome& seen, const std::string& sent, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_TRUE(seen.ended) << "no end after " << seen.bytes.size() << " bytes";
  EXPECT_EQ(difference(seen.bytes, sent.substr(0, seen.bytes.size())), "");
  if (seen.bytes.size() < sent.size()) {
    EXPECT_TRUE(seen.reset) << "a cut stream ended in good order after " << seen.bytes.size() << " of " << sent.size();
  }
}

void expect_whole_and_orderly(const outcome& seen, const std::string& sent, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_TRUE(seen.ended);
  EXPECT_FALSE(seen.reset);
  EXPECT_EQ(difference(seen.bytes, sent), "");
}

/// Sends `bytes` at 1 MB/s and ends its side, unless the connection breaks first.
void send_paced_and_end(tcp_stream& stream, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size(); sent += block_size) {
    if (!stream.send(std::string_view(bytes).substr(sent, block_size))) return;
    std::this_thread::sleep_for(block_interval);
  }
  shutdown(stream.handle(), SHUT_WR);
}

/// Receives into `seen` until `count` bytes have come, and gives the caller the rest of the stream to read.
void receive_at_least(tcp_stream& stream, std::size_t count, outcome& seen) {
  while (seen.bytes.size() < count && stream.is_readable(patience)) {
    const std::string block = stream.receive_some();
    if (block.empty()) return;
    seen.bytes += block;
  }
}

void stand_still(const relay_process& process, std::chrono::seconds how_long) {
  process.signal(SIGSTOP);
  std::this_thread::sleep_for(how_long);
  process.signal(SIGCONT);
}

/// What `receiver` gets of a stream while `standing` stands still for `how_long` once 1.5 MB have come.
outcome receive_across_a_standstill(tcp_stream& receiver, const relay_process& standing,
                                    std::chrono::seconds how_long) {
  outcome seen;
  receive_at_least(receiver, standstill_start, seen);
  stand_still(standing, how_long);
  receive_rest(receiver, seen);
  return seen;
}

class slow_standstill : public pairing_test {
 protected:
  struct upload_outcome {
    outcome at_service;
    outcome at_client;
  };

  /// The client uploads through a near relay in this process while the far relay, a process of its own, stands still
  /// for `how_long` once 1.5 MB have arrived.
  upload_outcome upload_across_a_far_standstill(std::chrono::seconds how_long) {
    relay_process far(far_engine_);
    const relay_instance near(library_, near_engine_, next_proxy(far.udt_port()) + patient);
    auto [client, server] = connect_through(near.tcp_port(), service_);
    upload_outcome seen;
    auto uploader = in_background([&, &client = client] {
      send_paced_and_end(client, payload(transfer_size));
      seen.at_client = receive_to_the_end(client);
    });
    seen.at_service = receive_across_a_standstill(server, far, how_long);
    uploader.get();
    return seen;
  }
};

INSTANTIATE_TEST_SUITE_P(, slow_standstill, all_pairings, pairing_name);

TEST_P(slow_standstill, a_far_relay_that_stood_still_for_70_s_mid_upload_never_passes_a_cut_stream_off_as_whole) {
  // Longer than the patience of every kind of peer, so the near relay gives up and closes meanwhile.
  const auto [at_service, at_client] = upload_across_a_far_standstill(70s);
  const std::string bytes = payload(transfer_size);
  expect_whole_or_reset(at_service, bytes, "at the service");
  if (at_service.bytes.size() < bytes.size()) {
    EXPECT_TRUE(at_client.reset) << "the client must not believe that its upload arrived";
  }
}

TEST_P(slow_standstill, a_near_relay_that_stood_still_for_70_s_mid_download_never_passes_a_cut_stream_off_as_whole) {
  const relay_instance far(library_, far_engine_);
  relay_process near(near_engine_, next_proxy(far.udt_port()) + patient);
  const std::string bytes = payload(transfer_size);
  auto [client, server] = connect_through(near.tcp_port(), service_);
  auto service = in_background([&, &server = server] { send_paced_and_end(server, bytes); });
  const outcome at_client = receive_across_a_standstill(client, near, 70s);
  service.get();
  expect_whole_or_reset(at_client, bytes, "at the client");
}

TEST_P(slow_standstill, a_far_relay_that_stood_still_for_25_s_mid_upload_delivers_every_byte_in_good_order) {
  // Well inside the patience of every kind of peer.
  const auto [at_service, at_client] = upload_across_a_far_standstill(25s);
  expect_whole_and_orderly(at_service, payload(transfer_size), "at the service");
  expect_whole_and_orderly(at_client, "", "at the client");
}

/// A relay process killed in mid-transfer, as the OOM killer or a crash ends one: the system closes its connections,
/// and their peers must not take that for a finish.
class killed_relay : public pairing_test {
 protected:
  /// `receiver` gets 1.5 MB of a 5 MB stream that `sender` sends at 1 MB/s, `dying` is killed, and `receiver` gets the
  /// rest of what comes.
  static outcome receive_across_a_kill(tcp_stream& sender, tcp_stream& receiver, relay_process& dying) {
    std::atomic<bool> going = true;
    auto sent = in_background([&] {
      const std::string bytes = payload(transfer_size);
      for (std::size_t done = 0; going && done < bytes.size(); done += block_size) {
        if (sender.send_some(std::string_view(bytes).substr(done, block_size), 1s) < block_size) return;
        std::this_thread::sleep_for(block_interval);
      }
    });
    outcome seen;
    receive_at_least(receiver, standstill_start, seen);
    dying.kill();
    receive_rest(receiver, seen, 60s);
    going = false;
    sent.get();
    return seen;
  }
};

INSTANTIATE_TEST_SUITE_P(, killed_relay, all_pairings, pairing_name);

TEST_P(killed_relay, a_far_relay_killed_mid_upload_resets_the_service) {
  relay_process far(far_engine_);
  const relay_instance near(library_, near_engine_, next_proxy(far.udt_port()) + patient);
  auto [client, server] = connect_through(near.tcp_port(), service_);
  const outcome at_service = receive_across_a_kill(client, server, far);
  EXPECT_TRUE(at_service.ended);
  EXPECT_TRUE(at_service.reset) << "a cut upload ended in good order after " << at_service.bytes.size();
  EXPECT_EQ(difference(at_service.bytes, payload(transfer_size).substr(0, at_service.bytes.size())), "");
}

TEST_P(killed_relay, a_near_relay_killed_mid_download_resets_the_client) {
  const relay_instance far(library_, far_engine_);
  relay_process near(near_engine_, next_proxy(far.udt_port()) + patient);
  auto [client, server] = connect_through(near.tcp_port(), service_);
  const outcome at_client = receive_across_a_kill(server, client, near);
  EXPECT_TRUE(at_client.ended);
  EXPECT_TRUE(at_client.reset) << "a cut download ended in good order after " << at_client.bytes.size();
  EXPECT_EQ(difference(at_client.bytes, payload(transfer_size).substr(0, at_client.bytes.size())), "");
}

/// A far relay in a process of its own, behind a link of 100 ms each way that loses 1% of its datagrams and carries
/// 20 Mbit/s, and a near relay in this process, whose descriptors and threads can be counted.
class slow_lost_far_end : public pairing_test {
 protected:
  static link_conditions long_lossy_link() {
    link_conditions link;
    link.delay = 100ms;
    link.loss = 0.01;
    link.rate = 20'000'000;
    return link;
  }

  /// Warms the path up, so that what the forwarder and the near relay keep for good is counted as idle.
  void SetUp() override {
    {
      auto warm_up = connect();
      expect_both_directions_work(warm_up);
    }
    ASSERT_TRUE(nothing_is_left(patience));
    idle_descriptors_ = open_descriptors();
    idle_threads_ = running_threads();
  }

  relayed_connection connect() { return connect_through(near_.tcp_port(), service_); }

  [[nodiscard]] bool nothing_is_left(std::chrono::milliseconds limit) {
    return eventually([&] { return logged("_session] delete") == logged("_session] new"); }, limit) &&
           (idle_descriptors_ < 0 ||
            eventually([&] { return open_descriptors() <= idle_descriptors_ && running_threads() <= idle_threads_; },
                       limit));
  }

  /// Our own engine gives up on a silent peer after 30 s. The UDT library waits 153 time-outs of the round trip and
  /// four times its variance, at least 300 ms each: 46 to 47 s measured on this link, but 107 to 140 s in a download
  /// from our own engine, which has no congestion control and so keeps the bottleneck's queue full. 40 s above the
  /// longest.
  static constexpr auto peer_loss_limit = 180s;

  /// Kills the far relay, and expects the client's stream to end with a reset within the near end's patience.
  void kill_and_expect_reset(relayed_connection& connection) {
    far_.kill();
    const auto killed = clock::now();
    const outcome seen = receive_to_the_end(connection.client, peer_loss_limit);
    EXPECT_TRUE(seen.ended) << "no end within " << peer_loss_limit.count() << " s";
    EXPECT_TRUE(seen.reset) << "the client must not take a lost far end for a finish";
    EXPECT_LT(clock::now() - killed, peer_loss_limit);
  }

  void expect_a_cut_in_mid_transfer(tcp_stream relayed_connection::*sender, tcp_stream relayed_connection::*receiver);

  /// Once the test lets go of its sockets, the near relay lets go of the session within 60 s.
  void expect_nothing_left_after(relayed_connection& connection) {
    connection.client.close();
    connection.server.close();
    EXPECT_TRUE(nothing_is_left(60s)) << open_descriptors() << " descriptors, " << running_threads() << " threads";
  }

  relay_process far_{far_engine_};
  const lossy_forwarder link_{far_.udt_port(), long_lossy_link()};
  relay_instance near_{library_, near_engine_, next_proxy(link_.port()) + patient};
  int idle_descriptors_ = -1;
  int idle_threads_ = -1;
};

INSTANTIATE_TEST_SUITE_P(, slow_lost_far_end, all_pairings, pairing_name);

/// Sends blocks until `going` turns false, or until nothing more goes out for a second.
std::future<void> keep_sending(tcp_stream& stream, const std::atomic<bool>& going) {
  return in_background([&] {
    const std::string block = payload(block_size);
    while (going && stream.send_some(block, 1s) > 0) {
    }
  });
}

/// The far relay dies while `sender` sends, once a megabyte has reached `receiver`.
void slow_lost_far_end::expect_a_cut_in_mid_transfer(tcp_stream relayed_connection::*sender,
                                                     tcp_stream relayed_connection::*receiver) {
  auto connection = connect();
  std::atomic<bool> sending = true;
  auto sent = keep_sending(connection.*sender, sending);
  outcome head;
  receive_at_least(connection.*receiver, megabyte, head);
  kill_and_expect_reset(connection);
  sending = false;
  sent.get();
  expect_nothing_left_after(connection);
}

TEST_P(slow_lost_far_end, a_download_that_it_cuts_short_ends_in_a_reset) {
  expect_a_cut_in_mid_transfer(&relayed_connection::server, &relayed_connection::client);
}

TEST_P(slow_lost_far_end, an_upload_that_it_cuts_short_ends_in_a_reset) {
  expect_a_cut_in_mid_transfer(&relayed_connection::client, &relayed_connection::server);
}

TEST_P(slow_lost_far_end, an_upload_that_the_client_has_ended_ends_in_a_reset_when_it_cannot_arrive) {
  // The relays' buffers take it all at once, so the client has handed over its upload long before it has arrived.
  auto connection = connect();
  ASSERT_TRUE(connection.client.send(payload(6 * megabyte)));
  shutdown(connection.client.handle(), SHUT_WR);
  outcome head;
  receive_at_least(connection.server, megabyte / 2, head);
  kill_and_expect_reset(connection);
  expect_nothing_left_after(connection);
}

TEST_P(slow_lost_far_end, an_upload_that_the_client_has_ended_arrives_whole_and_ends_in_good_order) {
  const std::string bytes = payload(6 * megabyte);
  auto connection = connect();
  ASSERT_TRUE(connection.client.send(bytes));
  shutdown(connection.client.handle(), SHUT_WR);
  auto client = in_background([&] { return receive_to_the_end(connection.client); });
  const outcome at_service = receive_to_the_end(connection.server);
  expect_whole_and_orderly(at_service, bytes, "at the service");
  connection.server.close();
  expect_whole_and_orderly(client.get(), "", "at the client");
}

/// Two dozen sessions that upload and download at once behind an asynchronous near relay in this process, whose far
/// relay, a threaded one in a process of its own, stands still for 60 s: long enough for the near relay to give up on
/// it and cut every session while their transfers are under way.
class slow_crowd_standstill : public relay_test {
 protected:
  static constexpr int session_count = 26;

  struct session {
    relayed_connection connection;
    /// Every seventh session only downloads. The others upload for as long as the session lasts, and never end their
    /// side: a hop has no half-close, so that would end the download too.
    bool uploads = true;
    /// 1 to 7 MB.
    std::size_t download_size = 0;
    std::atomic<std::size_t> downloaded{0};
    outcome at_client;
    std::future<void> client;
    std::future<void> service_sends;
    std::future<void> service_reads;
  };

  relay_process far_{engine::threaded};
  const relay_instance near_{library_, engine::asynchronous, next_proxy(far_.udt_port()) + patient};
};

/// The client of a session: it uploads, if it does, for as long as the connection takes its bytes, and reads to the
/// end, on one thread that reads before it writes. The system reports a reset to one call only, and a reader on a
/// thread of its own would find a plain end once a writer had taken it.
void upload_and_download(tcp_stream& client, bool uploads, std::atomic<std::size_t>& downloaded, outcome& seen) {
  const std::string block = payload(block_size);
  bool sending = uploads;
  pollfd watched{client.handle(), 0, 0};
  for (;;) {
    watched.events = static_cast<short>(POLLIN | (sending ? POLLOUT : 0));
    if (poll(&watched, 1, std::chrono::milliseconds(150s).count()) <= 0) return;  // no end
    if ((watched.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      const std::string bytes = client.receive_some();
      if (bytes.empty()) break;
      seen.bytes += bytes;
      downloaded = seen.bytes.size();
    } else if (send(client.handle(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
      if (errno == ECONNRESET) {
        seen.reset = true;
        break;
      }
      sending = false;  // the read that comes next tells how the stream ended
    }
  }
  seen.ended = true;
  seen.reset = seen.reset || client.was_reset();
}

/// Sends `bytes` for as long as the connection takes them, and ends its side once all are out.
void send_all_and_end(tcp_stream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t count = stream.send_some(bytes.substr(0, 256 * 1024), 150s);
    if (count == 0) return;  // broken, or stuck for longer than any relay waits
    bytes.remove_prefix(count);
  }
  shutdown(stream.handle(), SHUT_WR);
}

/// Reads and drops what comes, until the stream ends or nothing has come for 150 s.
void drain(tcp_stream& stream) {
  while (stream.is_readable(150s) && !stream.receive_some().empty()) {
  }
}

TEST_F(slow_crowd_standstill, every_client_that_the_near_relay_cuts_short_gets_a_reset) {
  const std::string bytes = payload(7 * megabyte);
  std::vector<session> crowd(session_count);
  for (int index = 0; index < session_count; ++index) {
    session& each = crowd[index];
    each.connection = connect_through(near_.tcp_port(), service_);
    each.uploads = index % 7 != 6;
    each.download_size = megabyte + static_cast<std::size_t>(index * 1'618'033 + 400'000) % (6 * megabyte);
  }
  for (session& each : crowd) {
    tcp_stream& client = each.connection.client;
    tcp_stream& server = each.connection.server;
    const std::string_view download = std::string_view(bytes).substr(0, each.download_size);
    each.client = in_background([&] { upload_and_download(client, each.uploads, each.downloaded, each.at_client); });
    each.service_sends = in_background([&server, download] { send_all_and_end(server, download); });
    each.service_reads = in_background([&server] { drain(server); });
  }
  // Once every download is under way; the uploads fill every buffer on their way meanwhile.
  ASSERT_TRUE(eventually([&] {
    return std::all_of(crowd.begin(), crowd.end(), [](const session& each) { return each.downloaded > 0; });
  }));
  stand_still(far_, 60s);
  int cut = 0;
  for (int index = 0; index < session_count; ++index) {
    session& each = crowd[index];
    each.client.get();
    // The service's side would wait for the far relay's own patience.
    shutdown(each.connection.server.handle(), SHUT_RDWR);
    each.service_sends.get();
    each.service_reads.get();
    const std::string where = "session " + std::to_string(index);
    expect_whole_or_reset(each.at_client, bytes.substr(0, each.download_size), where.c_str());
    cut += each.at_client.bytes.size() < each.download_size;
  }
  EXPECT_GT(cut, session_count / 2) << "the standstill came too late to cut most downloads short";
}

/// A client or service that stops reading for minutes, as a paused download, a consumer blocked on its disk or a
/// program stopped at a terminal does, and a near relay that stands still on a long and lossy link: every client gets
/// every byte and an orderly end, or a reset, whichever engines the hop pairs.
class slow_pause : public pairing_test {
 protected:
  static constexpr std::size_t large_transfer = 48 * megabyte;

  /// `sender` sends 48 MB and ends its side; `receiver` reads a megabyte, then nothing for `how_long`, then the rest.
  void expect_every_byte_across_a_pause(tcp_stream relayed_connection::*sender,
                                        tcp_stream relayed_connection::*receiver, std::chrono::seconds how_long) {
    const relay_instance far(library_, far_engine_);
    const relay_instance near(library_, near_engine_, next_proxy(far.udt_port()) + patient);
    const std::string bytes = payload(large_transfer);
    auto connection = connect_through(near.tcp_port(), service_);
    auto sending = in_background([&] {
      // Held up for as long as the pause lasts, and no longer.
      std::string_view rest = bytes;
      while (const std::size_t count = (connection.*sender).send_some(rest, how_long + patience)) {
        rest.remove_prefix(count);
      }
      EXPECT_EQ(rest.size(), 0U) << "the relay stopped taking bytes for good";
      shutdown((connection.*sender).handle(), SHUT_WR);
    });
    outcome seen;
    receive_at_least(connection.*receiver, megabyte, seen);
    std::this_thread::sleep_for(how_long);
    receive_rest(connection.*receiver, seen);
    sending.get();
    expect_whole_and_orderly(seen, bytes, "at the receiver");
    (connection.*receiver).close();
    expect_whole_and_orderly(receive_to_the_end(connection.*sender), "", "at the sender");
  }

  /// `sender` sends 8 MB, more than the system holds for `receiver` but less than the relay on its side does, and ends
  /// its side; once that end has come back, the UDT connection is over and the relay holds the rest. `receiver` then
  /// ends its side too, which leaves the relay a session to finish, and reads nothing for 150 s.
  void expect_what_the_relay_holds_across_a_pause(tcp_stream relayed_connection::*sender,
                                                  tcp_stream relayed_connection::*receiver) {
    const relay_instance far(library_, far_engine_);
    const relay_instance near(library_, near_engine_, next_proxy(far.udt_port()) + patient);
    const std::string bytes = payload(8 * megabyte);
    auto connection = connect_through(near.tcp_port(), service_);
    const int small_window = 65536;
    setsockopt((connection.*receiver).handle(), SOL_SOCKET, SO_RCVBUF, &small_window, sizeof small_window);
    expect_both_directions_work(connection);
    EXPECT_TRUE((connection.*sender).send(bytes));
    shutdown((connection.*sender).handle(), SHUT_WR);
    expect_whole_and_orderly(receive_to_the_end(connection.*sender), "", "at the sender");
    shutdown((connection.*receiver).handle(), SHUT_WR);
    std::this_thread::sleep_for(150s);
    expect_whole_and_orderly(receive_to_the_end(connection.*receiver), bytes, "at the receiver");
  }
};

INSTANTIATE_TEST_SUITE_P(, slow_pause, all_pairings, pairing_name);

TEST_P(slow_pause, a_client_that_pauses_for_150_s_mid_download_gets_every_byte_in_good_order) {
  expect_every_byte_across_a_pause(&relayed_connection::server, &relayed_connection::client, 150s);
}

TEST_P(slow_pause, a_service_that_pauses_for_150_s_mid_upload_gets_every_byte_in_good_order) {
  expect_every_byte_across_a_pause(&relayed_connection::client, &relayed_connection::server, 150s);
}

TEST_P(slow_pause, a_client_that_ends_its_side_and_pauses_for_150_s_gets_every_byte_that_the_relay_holds) {
  expect_what_the_relay_holds_across_a_pause(&relayed_connection::server, &relayed_connection::client);
}

TEST_P(slow_pause, a_service_that_ends_its_side_and_pauses_for_150_s_gets_every_byte_that_the_relay_holds) {
  expect_what_the_relay_holds_across_a_pause(&relayed_connection::client, &relayed_connection::server);
}

/// Reads into `seen` until the stream ends, or until `deadline`.
outcome receive_until(tcp_stream& stream, outcome seen, clock::time_point deadline) {
  while (stream.is_readable(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()),
                                     std::chrono::milliseconds(0)))) {
    const std::string block = stream.receive_some();
    if (block.empty()) {
      seen.ended = true;
      break;
    }
    seen.bytes += block;
  }
  seen.reset = stream.was_reset();
  return seen;
}

TEST_P(slow_pause, a_near_relay_that_stands_still_for_37_s_on_a_long_lossy_link_leaves_no_client_without_an_end) {
  // Past the patience of our own engine, short of the UDT library's: a peer of either kind may have given up on the
  // near relay, in silence, or still hold on.
  constexpr std::size_t clients = 12;
  constexpr std::size_t download_size = 112'000;
  link_conditions long_lossy_link;
  long_lossy_link.delay = 100ms;
  long_lossy_link.loss = 0.01;
  const relay_instance far(library_, far_engine_);
  const lossy_forwarder link(far.udt_port(), long_lossy_link);
  relay_process near(near_engine_, next_proxy(link.port()) + patient);
  const std::string bytes = payload(download_size);
  const std::string_view head = std::string_view(bytes).substr(0, download_size / 2);
  const std::string_view tail = std::string_view(bytes).substr(download_size / 2);

  std::vector<relayed_connection> downloads;
  std::vector<outcome> seen(clients);
  for (std::size_t i = 0; i < clients; ++i) {
    downloads.push_back(connect_through(near.tcp_port(), service_));
    ASSERT_TRUE(downloads[i].server.send(head));
  }
  for (std::size_t i = 0; i < clients; ++i) receive_at_least(downloads[i].client, head.size(), seen[i]);
  near.signal(SIGSTOP);
  for (auto& download : downloads) {
    EXPECT_TRUE(download.server.send(tail));
    shutdown(download.server.handle(), SHUT_WR);
  }
  std::this_thread::sleep_for(37s);
  near.signal(SIGCONT);
  const auto deadline = clock::now() + 200s;
  std::vector<std::future<outcome>> ends;
  for (std::size_t i = 0; i < clients; ++i) {
    ends.push_back(in_background([&, i] { return receive_until(downloads[i].client, seen[i], deadline); }));
  }
  for (std::size_t i = 0; i < clients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    expect_whole_or_reset(ends[i].get(), bytes, "at the client");
  }
}

TEST_P(slow_pause, a_link_cut_for_23_s_while_the_client_ends_its_upload_leaves_it_no_less_than_an_end) {
  // Shorter than the patience of every kind of peer, so the hop goes on once the link is back.
  link_conditions long_lossy_link;
  long_lossy_link.delay = 100ms;
  long_lossy_link.loss = 0.01;
  const relay_instance far(library_, far_engine_);
  lossy_forwarder link(far.udt_port(), long_lossy_link);
  const relay_instance near(library_, near_engine_, next_proxy(link.port()) + patient);
  const std::string bytes = payload(2 * megabyte);
  auto [client, server] = connect_through(near.tcp_port(), service_);
  auto uploader = in_background([&, &client = client] {
    EXPECT_TRUE(client.send(bytes));
    shutdown(client.handle(), SHUT_WR);
  });
  outcome at_service;
  receive_at_least(server, megabyte, at_service);
  link.cut();
  std::this_thread::sleep_for(22'600ms);
  link.mend();
  const auto deadline = clock::now() + 200s;
  at_service = receive_until(server, at_service, deadline);
  uploader.get();
  expect_whole_or_reset(at_service, bytes, "at the service");
  server.close();
  const outcome at_client = receive_until(client, {}, deadline);
  expect_whole_or_reset(at_client, "", "at the client");
  if (at_service.bytes.size() < bytes.size()) {
    EXPECT_TRUE(at_client.reset) << "the client must not believe that its upload arrived";
  }
}

/// One pairing is enough to show that no length of pause is too long: both of its ends take the same course.
using slow_long_pause = slow_pause;
INSTANTIATE_TEST_SUITE_P(, slow_long_pause, testing::Values(pairing{engine::threaded, engine::threaded}), pairing_name);

TEST_P(slow_long_pause, a_client_that_pauses_for_10_minutes_mid_download_gets_every_byte_in_good_order) {
  expect_every_byte_across_a_pause(&relayed_connection::server, &relayed_connection::client, 600s);
}

}  // namespace
}  // namespace support
