// Two instances joined by UDT, in every pairing of the engines.

#include <csignal>

#include "end_to_end/relay_fixture.h"
#include "support/lossy_forwarder.h"

namespace support {
namespace {

using namespace std::chrono_literals;

class hop : public pairing_test {
 protected:
  void TearDown() override { EXPECT_EQ(logged("switch to tcp"), 0); }

  relayed_connection connect() { return connect_through(near_.tcp_port(), service_); }

  /// Whether all sessions are destroyed, with their descriptors and threads.
  [[nodiscard]] bool nothing_is_left() {
    return eventually([&] { return open_descriptors() <= idle_descriptors_ && running_threads() <= idle_threads_; }) &&
           eventually([&] { return logged("_session] delete") == logged("_session] new"); });
  }

  relay_instance far_{library_, far_engine_};
  relay_instance near_{library_, near_engine_, next_proxy(far_.udt_port()) + patient};
  const int idle_descriptors_ = open_descriptors();
  const int idle_threads_ = running_threads();
};

INSTANTIATE_TEST_SUITE_P(, hop, all_pairings, pairing_name);

TEST_P(hop, curl_downloads_unaltered_up_to_the_end_of_the_stream) {
  const std::string body = payload(20 * megabyte);
  auto server = in_background([&] {
    tcp_stream stream = service_.accept();
    for (std::string request; count_of(request, "\r\n\r\n") == 0;) request += stream.receive_some();
    stream.send("HTTP/1.0 200 OK\r\n\r\n" + body);  // no length, so curl needs the end
  });
  const auto result =
      curl({"--socks4", "127.0.0.1:" + std::to_string(near_.tcp_port()), "http://" + service_.address().to_string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(difference(result.output, body), "");
  EXPECT_EQ(logged("send udt socks4 request "), 1);
  EXPECT_TRUE(nothing_is_left());
}

TEST_P(hop, an_upload_that_is_closed_at_once_arrives_whole) {
  const std::string bytes = payload(20 * megabyte);
  auto [client, server] = connect();
  const auto sender = send_and_close(std::move(client), bytes);
  EXPECT_EQ(difference(server.receive_all(), bytes), "");
  EXPECT_FALSE(server.was_reset());
}

/// An asynchronous relay in this process, joined by UDT to a relay process of either engine, which the test can stop.
/// How the ends of a session reach its peers at our relay, in this process, whose engine the pairing names first; the
/// other relay of the hop, in a process of its own, has the second.
class ends_at_our_relay : public relay_test, public testing::WithParamInterface<pairing> {
 protected:
  /// The service sends `bytes` and ends its side; the client, behind a small window, reads none of them yet. Returns
  /// once the far relay has passed the end back, that is once our relay has acknowledged every byte.
  static void hold_an_ended_download(relayed_connection& connection, const std::string& bytes) {
    const int small_window = 65536;
    setsockopt(connection.client.handle(), SOL_SOCKET, SO_RCVBUF, &small_window, sizeof small_window);
    expect_both_directions_work(connection);
    EXPECT_TRUE(connection.server.send(bytes));
    shutdown(connection.server.handle(), SHUT_WR);
    EXPECT_EQ(connection.server.receive_all(), "");
    EXPECT_FALSE(connection.server.was_reset());
  }

  const engine ours_ = std::get<0>(GetParam());
  const engine other_ = std::get<1>(GetParam());
};
INSTANTIATE_TEST_SUITE_P(, ends_at_our_relay, all_pairings, pairing_name);

TEST_P(ends_at_our_relay, pass_back_only_once_the_other_relay_has_acknowledged_every_byte) {
  // UDT has one kind of end, so the relay ends the ender's connection too; closed at once, the ender would take bytes
  // that no far relay had seen yet for delivered.
  const std::string bytes = payload(megabyte);
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "the client ends its upload" : "the service ends its download");
    std::unique_ptr<relay_process> stopped;
    std::unique_ptr<relay_instance> ours;
    if (upload) {
      stopped = std::make_unique<relay_process>(other_);
      ours = std::make_unique<relay_instance>(library_, ours_, next_proxy(stopped->udt_port()) + patient);
    } else {
      ours = std::make_unique<relay_instance>(library_, ours_);
      stopped = std::make_unique<relay_process>(other_, next_proxy(ours->udt_port()) + patient);
    }
    auto connection = connect_through(upload ? ours->tcp_port() : stopped->tcp_port(), service_);
    expect_both_directions_work(connection);
    tcp_stream& ender = upload ? connection.client : connection.server;
    tcp_stream& receiver = upload ? connection.server : connection.client;

    stopped->signal(SIGSTOP);
    EXPECT_TRUE(ender.send(bytes));
    shutdown(ender.handle(), SHUT_WR);
    EXPECT_FALSE(ender.is_readable(2s)) << "an end while the other relay stands still and has acknowledged nothing";
    stopped->signal(SIGCONT);
    EXPECT_EQ(difference(receiver.receive_all(), bytes), "");
    EXPECT_FALSE(receiver.was_reset());
    EXPECT_EQ(ender.receive_all(), "");
    EXPECT_FALSE(ender.was_reset()) << "a whole stream ends in good order";
  }
}

TEST_P(ends_at_our_relay, leave_nothing_behind_that_the_relay_has_acknowledged) {
  // The service ends a download that the client has not read yet, so it waits in the relay, acknowledged to the far
  // relay. The far relay ends the UDT connection once it has drained, and the client ends its upload before or after
  // the relay hears of that: either way the download is the relay's to deliver, and it ends in good order.
  const relay_process far(other_);
  const relay_instance near(library_, ours_, next_proxy(far.udt_port()) + patient);
  const std::string bytes = payload(8 * megabyte);  // more than the system holds for the client, less than UDT holds
  auto connection = connect_through(near.tcp_port(), service_);
  hold_an_ended_download(connection, bytes);
  shutdown(connection.client.handle(), SHUT_WR);
  EXPECT_EQ(difference(connection.client.receive_all(), bytes), "");
  EXPECT_FALSE(connection.client.was_reset()) << "every byte arrived";
  EXPECT_TRUE(comes_to_log("_session] delete"));
}

TEST_P(ends_at_our_relay, hand_a_slow_reader_every_block_that_was_read_for_it_before_its_end) {
  // As above, but the client reads slowly, so that the relay's last block for it waits to be sent when the UDT
  // connection has nothing left unread: closing then would end the client's stream in good order without that block.
  const relay_process far(other_);
  const relay_instance near(library_, ours_, next_proxy(far.udt_port()) + patient);
  const std::string bytes = payload(8 * megabyte);  // more than the system holds for the client, less than UDT holds
  auto connection = connect_through(near.tcp_port(), service_);
  hold_an_ended_download(connection, bytes);
  shutdown(connection.client.handle(), SHUT_WR);
  std::string received;
  for (std::string block = "-"; !block.empty(); received += block) {
    block = connection.client.receive_some(32 * 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 1.6 MB/s, slower than any relay sends
  }
  EXPECT_EQ(difference(received, bytes), "");
  EXPECT_FALSE(connection.client.was_reset()) << "every byte arrived";
}

// The far relay is left with bytes unacknowledged only when our relay's send queue is no larger than what the far relay
// takes in, which holds for our own engine: the UDT library's queue is larger, and its client's end may then find
// every byte acknowledged, and rightly end in good order.
using ends_at_our_asynchronous_relay = ends_at_our_relay;
INSTANTIATE_TEST_SUITE_P(, ends_at_our_asynchronous_relay,
                         testing::Combine(testing::Values(engine::asynchronous), both_engines), pairing_name);

TEST_P(ends_at_our_asynchronous_relay, are_cuts_when_the_far_relay_goes_before_it_has_acknowledged_every_byte) {
  const relay_process far(other_);
  const relay_instance near(library_, ours_, next_proxy(far.udt_port()) + patient);
  auto connection = connect_through(near.tcp_port(), service_);
  fill(connection.client);  // the service reads nothing, so the far relay stops acknowledging
  shutdown(connection.client.handle(), SHUT_WR);
  EXPECT_FALSE(connection.client.is_readable(1s)) << "an end while bytes wait for the far relay";
  connection.server.abort();  // and the far relay drops what it holds, and ends its UDT connection
  EXPECT_EQ(connection.client.receive_all(), "");
  EXPECT_TRUE(connection.client.was_reset()) << "an upload that was cut must not look delivered";
}

using slow_ends_at_our_relay = ends_at_our_relay;
INSTANTIATE_TEST_SUITE_P(, slow_ends_at_our_relay, all_pairings, pairing_name);

TEST_P(slow_ends_at_our_relay, are_cuts_when_the_far_relay_is_lost_while_the_relay_drains) {
  relay_process far(other_);
  const relay_instance near(library_, ours_, next_proxy(far.udt_port()) + patient);
  auto connection = connect_through(near.tcp_port(), service_);
  expect_both_directions_work(connection);
  far.signal(SIGSTOP);
  EXPECT_TRUE(connection.client.send(payload(megabyte)));
  shutdown(connection.client.handle(), SHUT_WR);
  EXPECT_FALSE(connection.client.is_readable(1s));
  far.kill();
  // Our engine gives up on a silent peer after 30 s, the UDT library after some 40 to 55 s.
  EXPECT_TRUE(connection.client.is_readable(ours_ == engine::threaded ? 75s : 40s));
  EXPECT_EQ(connection.client.receive_all(), "");
  EXPECT_TRUE(connection.client.was_reset()) << "an upload that was lost must not look delivered";
  EXPECT_TRUE(comes_to_log("_session] delete"));
}

using busy_hop = hop;
INSTANTIATE_TEST_SUITE_P(, busy_hop, all_pairings, pairing_name);

TEST_P(busy_hop, serves_300_clients_100_at_a_time_and_keeps_nothing) {
  for (int wave = 0; wave < 3; ++wave) {
    std::vector<tcp_stream> clients;
    for (int i = 0; i < 100; ++i) clients.push_back(ask_relay(near_.tcp_port(), service_.address()));
    for (int i = 0; i < 100; ++i) {
      expect_grant(clients[i], service_.address());
      clients[i].send(payload(2000, i));
    }
    for (int i = 0; i < 100; ++i) {
      tcp_stream echo = service_.accept();
      echo.send(echo.receive(2000));
    }
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(difference(clients[i].receive(2000), payload(2000, i)), "");
      // In a burst the UDT library now and then discards a packet that it has received. The one that announces the end
      // is never sent again, so that end comes only when the connection times out.
      ASSERT_TRUE(clients[i].is_readable(90s));
      ASSERT_EQ(clients[i].receive_all(), "");
    }
  }
  EXPECT_EQ(logged("send udt socks4 request "), 300);
  EXPECT_TRUE(nothing_is_left());
}

TEST_P(hop, a_request_may_come_in_pieces_and_with_payload_behind_it) {
  const std::string request = socks4_request(service_.address(), "somebody");
  const std::string early = payload(50'000);
  tcp_stream client = tcp_stream::connect(near_.tcp_port());
  for (const std::string& piece : {request.substr(0, 3), request.substr(3, 8)}) {
    client.send(piece);
    EXPECT_FALSE(client.is_readable(100ms));
  }
  client.send(request.substr(11) + early);
  expect_grant(client, service_.address());
  client.close();
  EXPECT_EQ(difference(service_.accept().receive_all(), early), "");
  EXPECT_FALSE(service_.is_readable()) << "one request, one connection";
}

TEST_P(hop, carries_no_socks4a_host_name_as_data_and_every_byte_after_it) {
  expect_socks4a_requests_to_bring_only_their_payload(near_.tcp_port(), service_);
}

TEST_P(hop, a_refused_target_ends_the_session_without_a_grant) {
  const reserved_tcp_port refusing;
  EXPECT_EQ(ask_relay(near_.tcp_port(), gim::inet_socket_address::loopback(refusing.port())).receive_all(), "");
}

TEST_P(hop, a_stalled_reader_holds_up_nobody_else_and_loses_nothing) {
  auto [client, server] = connect();
  const std::string sent = fill(server);
  server.close();
  {
    auto other = connect();
    expect_both_directions_work(other);
  }
  EXPECT_EQ(difference(client.receive_all(), sent), "");
  client.close();
  EXPECT_TRUE(nothing_is_left());
}

TEST_P(hop, a_reader_that_keeps_talking_after_the_sender_has_finished_loses_nothing) {
  const std::string bytes = payload(4 * megabyte);
  auto connection = connect();
  auto sender = in_background([&] {
    connection.server.send(bytes);
    shutdown(connection.server.handle(), SHUT_WR);
    connection.server.receive_all();
  });
  std::string received;
  for (std::string block; !(block = connection.client.receive_some()).empty(); received += block) {
    connection.client.send("go on");
    std::this_thread::sleep_for(10ms);  // a slow reader, so that the end finds the relay's buffers full
  }
  EXPECT_EQ(difference(received, bytes), "");
}

TEST_P(hop, one_direction_resumes_while_the_other_stays_stalled) {
  auto connection = connect();
  const auto saturate = [](tcp_stream& stream) {
    const std::string head = payload(18 * megabyte);  // more than the other end takes, however slowly it gets there
    EXPECT_TRUE(stream.send(head));
    return head + fill(stream);
  };
  auto upload = in_background([&] { return saturate(connection.client); });
  const std::string down = saturate(connection.server);
  const std::string up = upload.get();
  ASSERT_EQ(difference(connection.client.receive(down.size()), down), "");
  EXPECT_EQ(difference(connection.server.receive(up.size()), up), "");
}

TEST_P(hop, both_ends_may_abort_with_full_buffers) {
  auto connection = connect();
  auto upload = in_background([&] { fill(connection.client); });
  fill(connection.server);
  upload.get();
  connection.client.abort();
  connection.server.abort();
  EXPECT_TRUE(nothing_is_left());
}

TEST_P(hop, a_stop_cuts_stalled_and_running_transfers_short) {
  auto stalled = connect();
  stalled.server.send(payload(14 * megabyte));  // more than the near end takes, so the far end is left delivering
  stalled.server.close();

  auto running = connect();
  const std::string block = payload(megabyte);
  auto sender = in_background([&] {
    while (!running.client.is_readable()) running.client.send_some(block, 100ms);
  });
  running.server.receive(megabyte);
  auto reader = in_background([&] {
    while (!running.server.receive_some().empty()) {
    }
  });

  expect_prompt_stop(far_);
  expect_prompt_stop(near_);
  sender.get();
  reader.get();
  EXPECT_EQ(logged("_session] delete"), 4);
  EXPECT_EQ(logged("] stop_service ok "), 2);
}

TEST_P(hop, a_stop_of_the_near_end_resets_its_clients_in_mid_transfer) {
  auto download = connect();
  auto server = in_background([&] {
    while (download.server.send(payload(megabyte))) {
    }
  });
  download.client.receive(megabyte);
  // Small enough to leave the client's buffer before the stop, so that the reset meets a reader.
  auto upload = connect();
  EXPECT_TRUE(upload.client.send(payload(2 * megabyte)));
  upload.server.receive(megabyte);

  expect_prompt_stop(near_);
  for (tcp_stream* client : {&download.client, &upload.client}) {
    client->receive_all();
    EXPECT_TRUE(client->was_reset());
  }
  server.get();
}

TEST_P(hop, a_bad_network_alters_nothing) {
  link_conditions bad;
  bad.loss = bad.duplication = bad.reordering = 0.03;
  bad.delay = 5ms;
  const lossy_forwarder network(far_.udt_port(), bad);
  const relay_instance entry(library_, near_engine_, next_proxy(network.port()) + patient);

  // Several connections, so that handshakes are hit too.
  std::vector<std::future<void>> transfers;
  for (int i = 0; i < 12; ++i) {
    transfers.push_back(in_background([i, connection = connect_through(entry.tcp_port(), service_)]() mutable {
      const std::string up = payload(100'000, i);
      const std::string down = payload(100'000, 100 + i);
      connection.client.send(up);
      connection.server.send(down);
      EXPECT_EQ(difference(connection.server.receive(up.size()), up), "");
      EXPECT_EQ(difference(connection.client.receive(down.size()), down), "");
    }));
  }
  for (auto& transfer : transfers) transfer.get();
}

using slow_hop = hop;
INSTANTIATE_TEST_SUITE_P(, slow_hop, all_pairings, pairing_name);

TEST_P(slow_hop, a_session_that_was_idle_for_70_s_still_works) {
  auto connection = connect();
  EXPECT_FALSE(connection.client.is_readable(70s));
  expect_both_directions_work(connection);
}

TEST_P(slow_hop, a_reader_that_pauses_for_85_s_gets_every_byte) {
  // The smaller download fits into the near end, so its UDT connection ends during the pause. The larger does not.
  const std::string sizes[] = {payload(10 * megabyte), payload(18 * megabyte)};
  relayed_connection connections[] = {connect(), connect()};
  for (int i : {0, 1}) {
    connections[i].server.send(sizes[i]);
    connections[i].server.close();
  }
  std::this_thread::sleep_for(85s);
  for (int i : {0, 1}) EXPECT_EQ(difference(connections[i].client.receive_all(), sizes[i]), "");
}

TEST_P(slow_hop, a_killed_far_host_resets_the_client_within_the_near_ends_peer_loss_limit) {
  // The UDT library gives up on a silent peer after some 40 to 55 s, our own engine after 30 s.
  const auto peer_loss_limit = near_engine_ == engine::threaded ? 75s : 40s;
  relay_process doomed(far_engine_);
  const relay_instance entry(library_, near_engine_, next_proxy(doomed.udt_port()) + patient);
  auto connection = connect_through(entry.tcp_port(), service_);
  auto server = in_background([&] {
    while (connection.server.send(payload(megabyte))) {
    }
  });
  connection.client.receive(megabyte);

  doomed.kill();
  const auto killed = std::chrono::steady_clock::now();
  const auto time_left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(peer_loss_limit -
                                                                 (std::chrono::steady_clock::now() - killed));
  };
  while (time_left().count() > 0 && connection.client.is_readable(time_left()) &&
         !connection.client.receive_some().empty()) {
  }
  EXPECT_TRUE(connection.client.was_reset()) << "a cut download must not look finished";
  EXPECT_GT(time_left().count(), 0);
  server.get();
  EXPECT_TRUE(comes_to_log("_session] delete"));
}

/// The first `size` bytes of the stream that `fill` sends.
std::string endless_stream(std::size_t size) {
  const std::string block = payload(megabyte + 1);
  std::string stream;
  while (stream.size() < size) stream += block;
  return stream.substr(0, size);
}

TEST_P(slow_hop, a_stream_that_pauses_before_its_end_for_a_reader_that_stalls_arrives_whole_and_in_good_order) {
  // The peer's last packet, long before the end for the reader, must not make the end look like a lost peer.
  const std::string head = payload(5 * megabyte);
  const std::string tail = payload(1000, 2);
  const auto pause_then_end = [&](tcp_stream& sender) {
    EXPECT_TRUE(sender.send(head));
    std::this_thread::sleep_for(30s);
    EXPECT_TRUE(sender.send(tail));
    shutdown(sender.handle(), SHUT_WR);
  };
  auto download = connect();
  auto upload = connect();
  auto service = in_background([&] { pause_then_end(download.server); });
  auto client = in_background([&] { pause_then_end(upload.client); });
  std::this_thread::sleep_for(45s);
  const auto receive_whole = [&](tcp_stream& receiver, const char* direction) {
    SCOPED_TRACE(direction);
    EXPECT_EQ(difference(receiver.receive_all(), head + tail), "");
    EXPECT_FALSE(receiver.was_reset());
  };
  receive_whole(download.client, "download");
  receive_whole(upload.server, "upload");
  service.get();
  client.get();
}

TEST_P(slow_hop, a_hung_far_host_resets_a_slow_reader_after_all_that_had_arrived) {
  relay_process far_host(far_engine_);
  const relay_instance entry(library_, near_engine_, next_proxy(far_host.udt_port()) + patient);
  auto connection = connect_through(entry.tcp_port(), service_);
  std::atomic<bool> serving = true;
  auto server = in_background([&] {
    const std::string block = payload(megabyte + 1);
    for (std::size_t sent = 0; serving;) {
      sent += connection.server.send_some(std::string_view(block).substr(sent % block.size()), 1s);
    }
  });

  constexpr std::size_t block_size = 20'000;
  constexpr auto block_interval = 100ms;  // 200 kB/s, slower than the hop, so that its buffers fill
  std::string received;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  // Once the near end has met the cut, the client ends its side, which must not make the rest look finished. The log
  // is read once a second, since each read flushes it.
  const std::string cut_line = near_engine_ == engine::threaded ? "run_pipe_read_write recv failed (-1,"
                                                                : "handle_error " + std::to_string(ETIMEDOUT);
  bool hung = false;
  bool half_closed = false;
  auto next_look = start;
  while (elapsed() < 300s && connection.client.is_readable(60s)) {
    if (!hung && elapsed() > 10s) {
      ::kill(far_host.id(), SIGSTOP);  // sends nothing, not even a refusal
      hung = true;
    }
    if (hung && !half_closed && std::chrono::steady_clock::now() > next_look) {
      next_look = std::chrono::steady_clock::now() + 1s;
      if (logged(cut_line) > 0) {
        shutdown(connection.client.handle(), SHUT_WR);
        half_closed = true;
      }
    }
    const std::string block = connection.client.receive_some(block_size);
    if (block.empty()) break;
    received += block;
    std::this_thread::sleep_for(block_interval);
  }
  serving = false;
  server.get();
  ASSERT_TRUE(hung && half_closed);
  EXPECT_EQ(difference(received, endless_stream(received.size())), "");
  EXPECT_TRUE(connection.client.was_reset()) << "a cut download must not look finished, after " << received.size();
}

TEST_P(slow_hop, an_idle_session_ends_in_good_order_from_either_side) {
  auto ended_by_client = connect();
  auto ended_by_service = connect();
  expect_both_directions_work(ended_by_client);
  expect_both_directions_work(ended_by_service);
  std::this_thread::sleep_for(30s);
  ended_by_client.client.close();
  ended_by_service.server.close();
  EXPECT_EQ(ended_by_client.server.receive_all(), "");
  EXPECT_FALSE(ended_by_client.server.was_reset()) << "at the service";
  EXPECT_EQ(ended_by_service.client.receive_all(), "");
  EXPECT_FALSE(ended_by_service.client.was_reset()) << "at the client";
}

}  // namespace
}  // namespace support
