/*
 * Drives client and server sessions over real loopback sockets and checks which events they raise
 * and in what order. The fixture is the listener of the sessions: its callbacks record short
 * texts, which a test then takes from the recorder and compares. Sessions and servers are used
 * inside loop.run, while the test's own thread plays the peer with plain streams. Actions armed
 * with inside() run within a callback, which is how closing, releasing or reconnecting in the
 * middle of an event is covered.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>

#include "event_recorder.h"
#include "net/buffered_message_decoder.h"
#include "net/tcp_client.h"
#include "net/tcp_server_impl.h"
#include "support/running_loop.h"

namespace gim {
namespace {

using support::tcp_stream;

/// Reports each line as raw bytes, and fails on one that starts with "!".
class line_decoder final : public buffered_message_decoder {
 public:
  line_decoder() : buffered_message_decoder(100) {}

 private:
  // Returns the bytes consumed, 0 to wait for more, or -1 to fail. With "one\ntw" the first step
  // reports "one" and returns 4, and the next finds no newline in "tw" and returns 0; once "o\n"
  // arrives, "two" is reported. The first byte is read before the size is looked at, so a step
  // needs at least one byte.
  int decode_step(const std::uint8_t* data, int size) override {
    // Fails on the first byte without waiting for a newline, so a lone "!" at the end of a block
    // is enough to raise "error 1".
    if (*data == '!') return -1;
    const auto length = static_cast<int>(std::find(data, data + size, '\n') - data);
    if (length == size) return 0;
    listener()->on_message(this, {nullptr, data, length});
    // The newline is consumed though not reported. Only a local is used after the callback, since
    // the listener may have released the session by then.
    return length + 1;
  }
};

// One listener serves every session of a test. The callbacks ignore which session called, so the
// events of several sessions merge into one sequence.
class session_fixture : public testing::Test, public io_session_listener, public event_recorder {
 protected:
  void on_open(io_session*) override { record("open"); }
  void on_close(io_session*) override { record("close"); }
  void on_error(io_session*, int code) override { record("error " + std::to_string(code)); }
  void on_message(io_session*, const decoded_message& line) override { record(as_text(line.data, line.size)); }
  void on_sent(io_session*, std::size_t bytes) override { record("sent " + std::to_string(bytes)); }
  message_decoder* create_decoder() override { return new line_decoder; }

  // Each session gets a decoder of its own, because a decoder holds the unfinished line of one
  // connection.
  void listen_to(io_session& session) {
    session.set_listener(this);
    session.set_decoder(create_decoder());
  }

  // Settles the loop before taking the events, so that an empty result also rules out events that
  // were still on their way.
  texts settled_events() {
    loop.settle();
    return rest();
  }

  /// Whether the descriptor of the session's connection, which this process holds, sends a small write at once
  /// rather than hold it back until what went before is acknowledged.
  bool writes_at_once(const io_session& session) {
    // The pair of local and remote address identifies the descriptor. The peer's end lives in this
    // process too, but has the two swapped, so it does not match.
    const auto ends = loop.run([&] { return std::pair(session.local_address(), session.remote_address()); });
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int handle = std::stoi(entry.path().filename());
      if (std::pair(address_of(handle, getsockname), address_of(handle, getpeername)) != ends) continue;
      int no_delay = 0;
      socklen_t size = sizeof no_delay;
      return getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size) == 0 && no_delay != 0;
    }
    ADD_FAILURE() << "no descriptor for " << ends.first.to_string();
    return false;
  }

  support::running_loop loop;

 private:
  template <class Query>
  static inet_socket_address address_of(int handle, Query query) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // A descriptor that is no socket, or is not connected, gives the empty address and so matches
    // no connected session.
    if (query(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    // The address stays in network order, as the socket call delivers it; only the port is
    // converted to host order.
    return {address.sin_addr.s_addr, ntohs(address.sin_port)};
  }
};

class tcp_client_test : public session_fixture {
 protected:
  void SetUp() override { make_client(); }
  // Releases the client on the loop, where its callbacks run, rather than leaving it to the
  // fixture's destructor on the test's thread.
  void TearDown() override {
    loop.run([&] { client.reset(); });
  }

  void make_client() {
    loop.run([&] {
      client = new tcp_client(loop.get());
      listen_to(*client);
    });
  }

  tcp_stream connect(const char* host = "127.0.0.1") {
    loop.run([&] { client->connect(host, server.port()); });
    // Connecting closes first, so "close" comes ahead of "open" even on a client that has never
    // been connected.
    EXPECT_EQ(until("open"), (texts{"close", "open"}));
    loop.settle();
    return server.accept();
  }

  support::tcp_listener server;
  ref_ptr<tcp_client> client;
};

TEST_F(tcp_client_test, connects_by_address_or_name_and_carries_bytes_both_ways) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    tcp_stream peer = connect(host);
    EXPECT_EQ(loop.run([&] { return client->remote_address(); }), server.address());
    EXPECT_TRUE(loop.run([&] { return client->send("ping", 4); }));
    EXPECT_EQ(peer.receive(4), "ping");
    peer.send("one\ntw");
    EXPECT_EQ(until("one"), (texts{"sent 4", "one"}));
    peer.send("o\n");
    peer.close();
    // The peer's orderly close arrives as an error with no "close" after it. That event comes only
    // with the connect of the next round.
    EXPECT_EQ(until("error 2"), (texts{"two", "error 2"}));
  }
  loop.run([&] {
    // Detaching first keeps the close silent, which the empty list at the end confirms.
    client->detach_and_close();
    EXPECT_FALSE(client->send("late", 4));
    EXPECT_EQ(client->local_address(), inet_socket_address());
  });
  EXPECT_EQ(settled_events(), texts{});
}

// Or a head and a body in two writes would wait for the peer's delayed acknowledgement.
TEST_F(tcp_client_test, writes_small_buffers_at_once) {
  const tcp_stream peer = connect();
  EXPECT_TRUE(writes_at_once(*client));
}

TEST_F(tcp_client_test, reports_a_refused_connect_and_a_failed_lookup) {
  const support::reserved_tcp_port refusing;
  loop.run([&] { client->connect("127.0.0.1", refusing.port()); });
  // 111 is ECONNREFUSED on Linux.
  EXPECT_EQ(until("error 111"), (texts{"close", "error 111"}));
  loop.run([&] { client->connect("", server.port()); });  // fails without asking a name server
  // Only the prefix is compared, so the test does not depend on the code that the resolver gives.
  EXPECT_EQ(next().substr(0, 5), "error");
  EXPECT_EQ(settled_events(), texts{});
}

TEST_F(tcp_client_test, lets_a_second_connect_replace_the_first) {
  support::tcp_listener abandoned;
  tcp_stream peer;  // outlives each round, or its close would race with the next connect
  // By name, the first attempt is replaced around its lookup; by address, there is no name to look
  // up.
  for (const char* first_host : {"localhost", "127.0.0.1"}) {
    loop.run([&] {
      client->connect(first_host, abandoned.port());
      // Drops the "close" of the first connect, so that the one expected below belongs to the
      // second.
      rest();
      client->connect("localhost", server.port());
    });
    EXPECT_EQ(until("open"), (texts{"close", "open"}));
    peer = server.accept();
    peer.send("line\n");
    EXPECT_EQ(next(), "line");
  }

  loop.run([&] {
    // The outer connect raises "close", and the inner one starts within it. The inner is the later
    // request, so it must win: the outer may not go on to the abandoned port when the callback
    // returns.
    inside("close", [&] { client->connect("127.0.0.1", server.port()); });
    client->connect("127.0.0.1", abandoned.port());
  });
  EXPECT_EQ(until("open"), (texts{"close", "open"}));
  EXPECT_EQ(loop.run([&] { return client->remote_address(); }), server.address());
}

TEST_F(tcp_client_test, raises_one_close_for_a_listener_that_always_closes_again) {
  const tcp_stream peer = connect();
  std::function<void()> close_again = [&] {
    // Armed again on each run, so a client that raised "close" for every call to close() would
    // recurse without end.
    inside("close", close_again);
    client->close();
  };
  loop.run([&] {
    close_again();
    // Replaces the armed action, which refers to locals of this test that are gone by teardown.
    inside("close", [] {});
  });
  EXPECT_EQ(rest(), texts{"close"});
}

TEST_F(tcp_client_test, decodes_the_block_at_hand_when_paused_and_receives_again_when_resumed) {
  tcp_stream peer = connect();
  // "a" and "b" are sent as one block. Pausing within "a" stops further receiving, not the
  // decoding of what has already arrived, so "b" still comes.
  loop.run([&] { inside("a", [&] { client->pause(); }); });
  peer.send("a\nb\n");
  EXPECT_EQ(until("b"), (texts{"a", "b"}));
  EXPECT_TRUE(loop.run([&] { return client->is_receive_idle(); }));
  // Sent while the client is paused, so it waits in the socket until resume() starts receiving
  // again.
  peer.send("c\n");
  loop.run([&] { client->resume(); });
  EXPECT_EQ(next(), "c");
}

TEST_F(tcp_client_test, receives_one_block_without_a_decoder) {
  loop.run([&] { client->set_decoder(nullptr); });
  tcp_stream peer = connect();
  EXPECT_FALSE(loop.run([&] { return client->is_receive_idle(); }));
  peer.send("a\n");
  // Polled, because a block that no decoder reads records no event to wait for.
  EXPECT_TRUE(support::eventually([&] { return loop.run([&] { return client->is_receive_idle(); }); }));
  EXPECT_EQ(rest(), texts{});
}

TEST_F(tcp_client_test, says_no_more_once_closed_or_released_from_inside_an_event) {
  for (const char* event : {"open", "a", "error 1"}) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(testing::Message() << event << ", release " << release);
      make_client();
      loop.run([&] {
        inside(event, [&] { release ? client.reset() : client->close(); });
        client->connect("127.0.0.1", server.port());
      });
      tcp_stream peer = server.accept();
      // One stream leads to each of the events in turn: "open" on connecting, "a" from the first
      // line and "error 1" from the "!".
      peer.send("a\nb\n!");
      until(event);
      EXPECT_EQ(peer.receive_all(), "");
      // A closed client still reports its own "close", a released one nothing. In neither case may
      // a later line such as "b" follow.
      EXPECT_EQ(settled_events(), release ? texts{} : texts{"close"});
      // After a release there is no client left to ask.
      EXPECT_TRUE(release || loop.run([&] { return client->is_receive_idle(); }));
    }
  }
}

// Keeps a reference to the last accepted session, so that a test can still use it after the server
// has let it go.
class tcp_server_test : public session_fixture, public io_server_listener {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    loop.run([&] {
      server.reset();
      session.reset();
    });
  }

  // The old server is released first, since the new one takes the same port. Address reuse has to
  // be set before the start, or connections of an earlier round that linger in TIME_WAIT could
  // make binding fail.
  void start() {
    loop.run([&] {
      server.reset();
      server = new tcp_server_impl(loop.get());
      server->set_listener(this);
      server->set_reuse_address(true);
      EXPECT_TRUE(server->start(port.port()));
    });
  }

  bool on_session_accepted(io_server*, io_session* accepted) override {
    // Stored and given its listener before "accepted" is recorded, because an action inside that
    // event may take the session from here and close it.
    session = accepted;
    listen_to(*accepted);
    record("accepted");
    return true;
  }
  void on_session_closed(io_server*, io_session*, int code) override { record("left " + std::to_string(code)); }

  // Waits for "open", so that on return the session member is the one of this connection.
  tcp_stream connect() {
    tcp_stream peer = tcp_stream::connect(port.port());
    EXPECT_EQ(until("open"), (texts{"accepted", "open"}));
    return peer;
  }

  int session_count() {
    return loop.run([&] { return server->get_session_count(); });
  }

  support::reserved_tcp_port port;
  ref_ptr<tcp_server> server;
  /// The one accepted last.
  ref_ptr<io_session> session;
};

TEST_F(tcp_server_test, drops_connections_without_a_listener_and_cannot_start_on_a_port_in_use) {
  loop.run([&] { server->set_listener(nullptr); });
  EXPECT_EQ(tcp_stream::connect(port.port()).receive_all(), "");
  EXPECT_EQ(session_count(), 0);
  const support::tcp_listener other;
  // On Linux, address reuse does not let a second socket bind to a port that another one is
  // listening on.
  EXPECT_FALSE(loop.run([&] { return server->start(other.port()); }));
}

TEST_F(tcp_server_test, writes_small_buffers_at_once) {
  const tcp_stream peer = connect();
  EXPECT_TRUE(writes_at_once(*session));
}

TEST_F(tcp_server_test, lets_a_failed_session_go_with_its_error) {
  tcp_stream garbling = connect();
  tcp_stream leaving = connect();
  // With the test's reference gone, the count of 2 shows that the server keeps its sessions alive
  // by itself.
  loop.run([&] { session.reset(); });
  EXPECT_EQ(session_count(), 2);

  leaving.close();
  EXPECT_EQ(until("left 2"), (texts{"error 2", "left 2"}));
  garbling.send("a\n!b\n");
  // The session's error comes first and the server then repeats its code. The "b" behind the bad
  // line is never reported.
  EXPECT_EQ(until("left 1"), (texts{"a", "error 1", "left 1"}));
  EXPECT_EQ(garbling.receive_all(), "");
  EXPECT_EQ(session_count(), 0);
}

TEST_F(tcp_server_test, reports_a_session_once_wherever_it_is_closed) {
  // 125 is ECANCELED on Linux, the code for a session closed from this side. Closed within its own
  // error, a session leaves with the code of that error instead.
  const std::pair<const char*, const char*> cases[] = {
      {"accepted", "left 125"}, {"open", "left 125"}, {"a", "left 125"}, {"error 1", "left 1"}};
  for (const auto& [event, leaving] : cases) {
    SCOPED_TRACE(event);
    // The exchange empties the member, while the temporary keeps the session alive until close()
    // has returned. The event is captured by copy under its own name, as C++17 lambdas cannot
    // capture a structured binding directly.
    loop.run([&, event = event] { inside(event, [&] { std::exchange(session, nullptr)->close(); }); });
    tcp_stream peer = tcp_stream::connect(port.port());
    peer.send("a\nb\n!");
    until(event);
    EXPECT_EQ(peer.receive_all(), "");
    EXPECT_EQ(settled_events(), (texts{"close", leaving}));
    EXPECT_EQ(session_count(), 0);
  }
}

TEST_F(tcp_server_test, lets_its_sessions_be_closed_while_iterating) {
  tcp_stream peers[] = {connect(), connect(), connect()};
  loop.run([&] {
    int seen = 0;
    for (ref_ptr<iterator<const io_session>> at = server->const_iterate(); at->has_next(); at->next()) {
      seen += at->current()->local_address().port() == port.port();
    }
    EXPECT_EQ(seen, 3);
    const ref_ptr<iterator<io_session>> at = server->iterate();
    // Closing the current session takes it from the server's sessions, and the iterator must still
    // reach the ones after it.
    for (; at->has_next(); at->next()) at->current()->detach_and_close();
    EXPECT_EQ(at->current(), nullptr);
  });
  for (tcp_stream& peer : peers) EXPECT_EQ(peer.receive_all(), "");
  // Detaching silences the sessions' own "close", but the server still reports each of the three
  // as it leaves.
  EXPECT_EQ(settled_events(), texts(3, "left 125"));
  EXPECT_EQ(session_count(), 0);
}

TEST_F(tcp_server_test, closes_its_sessions_in_silence_when_stopped_or_released_from_inside_an_event) {
  for (const char* event : {"accepted", "open", "a", "error 1", "left 1"}) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(testing::Message() << event << ", release " << release);
      start();
      tcp_stream bystander = connect();
      // Armed only once the bystander is connected, or its own "accepted" and "open" would set off
      // the action.
      loop.run([&] { inside(event, [&] { release ? server.reset() : server->stop(); }); });
      tcp_stream peer = tcp_stream::connect(port.port());
      peer.send("a\nb\n!");
      until(event);
      EXPECT_EQ(peer.receive_all(), "");
      EXPECT_EQ(bystander.receive_all(), "");
      // Neither session raises "close" or "left", not even the bystander, which had no part in the
      // event.
      EXPECT_EQ(settled_events(), texts{});
      EXPECT_TRUE(release || session_count() == 0);

      loop.run([&] { session->close(); });  // a kept session must not reach its server
      EXPECT_LE(rest().size(), 1U);
    }
  }
}

}  // namespace
}  // namespace gim
