#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <csignal>
#include <future>
#include <vector>

#include "proxy/bsd_socket.h"
#include "proxy/libudt.h"
#include "proxy/libudt_socket.h"
#include "proxy/tcp_leg.h"
#include "support/payload.h"
#include "support/plain_sockets.h"
#include "support/wait.h"

namespace gim {
namespace {

using namespace std::chrono_literals;

template <class Socket>
class blocking_socket : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::is_same_v<Socket, libudt_socket>) libudt::startup();
  }
  static void TearDownTestSuite() { libudt::cleanup(); }

  void SetUp() override {
    ASSERT_TRUE(open_tcp_server(server_, address_) && server_.local_address(address_));
    ASSERT_TRUE(client_.open(AF_INET, SOCK_STREAM, 0) && client_.connect(address_));
    inet_socket_address peer;
    accepted_ = new Socket(server_.accept(peer));
    inet_socket_address client_address;
    ASSERT_TRUE(client_.local_address(client_address));
    ASSERT_EQ(peer.port(), client_address.port());
  }

  inet_socket_address address_ = inet_socket_address::loopback(0);
  Socket server_;
  Socket client_;
  ref_ptr<Socket> accepted_;
};

using transports = testing::Types<bsd_socket, libudt_socket>;
TYPED_TEST_SUITE(blocking_socket, transports, );

TYPED_TEST(blocking_socket, the_whole_forms_move_everything_or_report_the_failure) {
  const std::string bytes = support::payload(3'000'005);
  auto sender = std::async(std::launch::async, [&] {
    EXPECT_EQ(this->client_.send_n(bytes.data(), 0), 0);
    EXPECT_EQ(this->client_.send_n(bytes.data(), 3'000'005), 3'000'005);
    this->client_.drain();
    this->client_.close();
  });
  std::string received(3'000'000, '?');
  EXPECT_EQ(this->accepted_->receive_n(received.data(), 3'000'000), 3'000'000);
  EXPECT_EQ(support::difference(received, bytes.substr(0, 3'000'000)), "");
  EXPECT_LE(this->accepted_->receive_n(received.data(), 8), 0);
}

TYPED_TEST(blocking_socket, a_close_wakes_every_blocked_call) {
  const std::string too_much(60'000'000, 'x');
  inet_socket_address peer;
  char byte = 0;
  std::future<int> calls[] = {
      std::async(std::launch::async, [&] { return this->server_.accept(peer); }),
      std::async(std::launch::async, [&] { return this->client_.receive(&byte, 1); }),
      std::async(std::launch::async, [&] { return this->client_.send_n(too_much.data(), 60'000'000); }),
  };
  for (auto& call : calls) EXPECT_EQ(call.wait_for(100ms), std::future_status::timeout);
  this->server_.close();
  this->client_.close();
  for (auto& call : calls) EXPECT_LE(call.get(), 0);
  EXPECT_EQ(this->client_.native_handle(), -1);
  EXPECT_EQ(this->client_.send("x", 1), -1);
}

using tcp_socket_test = blocking_socket<bsd_socket>;

TEST_F(tcp_socket_test, a_send_to_a_closed_peer_fails_without_a_signal) {
  accepted_->close();
  EXPECT_TRUE(support::eventually([&] { return client_.send("x", 1) < 0 && client_.last_error() == EPIPE; }));
  EXPECT_FALSE(client_.is_connected());
}

TEST_F(tcp_socket_test, a_receive_reports_a_reset_even_after_a_waiting_send_took_the_news) {
  const std::string too_much(60'000'000, 'x');
  auto sent = std::async(std::launch::async, [&] { return client_.send_n(too_much.data(), 60'000'000); });
  ASSERT_EQ(sent.wait_for(100ms), std::future_status::timeout);
  accepted_->abort();
  EXPECT_EQ(sent.get(), -1);
  char byte = 0;
  EXPECT_EQ(client_.receive(&byte, 1), -1);
  EXPECT_EQ(client_.last_error(), ECONNRESET) << "not an end of stream";
}

TEST_F(tcp_socket_test, a_cut_after_delivery_waits_for_a_slow_reader) {
  const std::string bytes = support::payload(3'000'000);
  ASSERT_EQ(accepted_->send_n(bytes.data(), 1'000'000), 1'000'000);  // all of it waits in the system's buffers
  auto cut = std::async(std::launch::async, [&] { accepted_->abort_when_delivered(); });
  std::string received;
  for (char block[10'000]; received.size() < 1'000'000; std::this_thread::sleep_for(1ms)) {
    const int count = client_.receive(block, sizeof block);
    ASSERT_GT(count, 0);
    received.append(block, count);
  }
  cut.get();
  EXPECT_EQ(support::difference(received, bytes.substr(0, 1'000'000)), "");
  char byte = 0;
  EXPECT_EQ(client_.receive(&byte, 1), -1);
  EXPECT_EQ(client_.last_error(), ECONNRESET);
}

TEST_F(tcp_socket_test, a_cut_after_delivery_gives_up_on_a_reader_that_stopped) {
  const std::string bytes = support::payload(1'000'000);
  ASSERT_EQ(accepted_->send_n(bytes.data(), 1'000'000), 1'000'000);
  const auto start = std::chrono::steady_clock::now();
  accepted_->abort_when_delivered();
  EXPECT_GE(std::chrono::steady_clock::now() - start, delivery_watch::patience);
  std::string block(65536, '\0');
  int count = 0;
  while ((count = client_.receive(block.data(), 65536)) > 0) {
  }
  EXPECT_EQ(count, -1);
  EXPECT_EQ(client_.last_error(), ECONNRESET);
}

TEST_F(tcp_socket_test, a_signal_of_the_host_does_not_fail_a_receive) {
  struct sigaction without_restart {};
  without_restart.sa_handler = [](int) {};
  sigaction(SIGUSR1, &without_restart, nullptr);
  char byte = 0;
  std::thread reader([&] { EXPECT_EQ(client_.receive(&byte, 1), 1); });
  for (int i = 0; i < 20; ++i) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(2ms);
  }
  accepted_->send("x", 1);
  reader.join();
}

TEST_F(tcp_socket_test, a_close_interrupts_a_connect) {
  ASSERT_TRUE(server_.listen(0));
  const auto fills_the_backlog = support::tcp_stream::connect(address_.port());
  ASSERT_TRUE(client_.open(AF_INET, SOCK_STREAM, 0));
  auto connected = std::async(std::launch::async, [&] { return client_.connect(address_); });
  EXPECT_EQ(connected.wait_for(100ms), std::future_status::timeout);
  client_.close();
  EXPECT_FALSE(connected.get());
}

std::string big_endian(std::initializer_list<std::uint32_t> words) {
  std::string bytes;
  for (const std::uint32_t word : words) {
    for (const int shift : {24, 16, 8, 0}) bytes += static_cast<char>(word >> shift);
  }
  return bytes;
}

std::uint32_t word_at(const std::string& bytes, std::size_t index) {
  std::uint32_t word = 0;
  for (const unsigned char byte : bytes.substr(index * 4, 4)) word = word << 8 | byte;
  return word;
}

using udt_socket_test = blocking_socket<libudt_socket>;

TEST_F(udt_socket_test, rescued_bytes_outlive_the_connection_in_the_library) {
  const std::string bytes = support::payload(100'000);
  client_.send_n(bytes.data(), 100'000);
  client_.drain();
  std::string received(100'000, '?');
  accepted_->watch_peer();  // too early, which must do no harm
  accepted_->receive_n(received.data(), 1000);
  client_.close();
  ASSERT_TRUE(support::eventually([&] { return !accepted_->is_connected(); }));

  accepted_->watch_peer();
  libudt_socket(accepted_->native_handle()).close();  // as the library does by itself after a minute
  EXPECT_EQ(accepted_->receive_n(received.data() + 1000, 99'000), 99'000);
  EXPECT_EQ(support::difference(received, bytes), "");
  EXPECT_EQ(accepted_->receive(received.data(), 1), 0) << "the end that the peer announced";
}

using slow_udt_socket_test = udt_socket_test;

TEST_F(slow_udt_socket_test, bytes_read_after_the_end_that_came_since_the_last_look_show_the_peer) {
  // A peer that answers after a long silence and ends at once: the looks, a second apart, need not see its last
  // packets, and a reader that takes them after the end leaves the library's mark unfit to decide.
  // Once a second, as the session's tick looks.
  const auto silence_end = std::chrono::steady_clock::now() + libudt_end_judge::heard_window + 1s;
  for (; std::chrono::steady_clock::now() < silence_end; std::this_thread::sleep_for(1s)) accepted_->watch_peer();
  accepted_->watch_peer();
  const std::string bytes = support::payload(100'000);
  ASSERT_EQ(client_.send_n(bytes.data(), 100'000), 100'000);
  client_.drain();
  client_.close();
  ASSERT_TRUE(support::eventually([&] { return !accepted_->is_connected(); }));

  std::string received(100'000, '?');
  EXPECT_EQ(accepted_->receive_n(received.data(), 100'000), 100'000);
  EXPECT_EQ(support::difference(received, bytes), "");
  EXPECT_EQ(accepted_->receive(received.data(), 1), 0) << "the end that the peer announced";
}

TEST_F(udt_socket_test, a_connect_that_the_server_refuses_fails) {
  libudt_socket crowded;
  inet_socket_address address = inet_socket_address::loopback(0);
  ASSERT_TRUE(crowded.open(AF_INET, SOCK_STREAM, 0) && crowded.bind(address) && crowded.listen(1));
  ASSERT_TRUE(crowded.local_address(address));
  ASSERT_TRUE(client_.open(AF_INET, SOCK_STREAM, 0) && client_.connect(address));

  libudt_socket one_too_many;
  ASSERT_TRUE(one_too_many.open(AF_INET, SOCK_STREAM, 0) && one_too_many.bind(inet_socket_address::any(0)));
  EXPECT_FALSE(one_too_many.connect(address));
  EXPECT_FALSE(one_too_many.is_open());
}

// Crowds of connects from one port, as the near end of a hop begins them, each released at the same instant. Each
// client sends its number and must hear it back from a server socket of its own.
TEST_F(udt_socket_test, connects_begun_at_once_from_one_port_each_get_a_connection_of_their_own) {
  constexpr int rounds = 80;
  constexpr int clients = 32;
  using number = std::uint32_t;
  std::thread echo([&] {
    for (inet_socket_address peer; server_.is_open();) {
      libudt_socket connection(server_.accept(peer));
      number sent = 0;
      if (connection.receive_n(&sent, sizeof sent) == sizeof sent) connection.send_n(&sent, sizeof sent);
      connection.drain();
    }
  });
  inet_socket_address shared_port;
  client_.local_address(shared_port);

  for (int round = 0; round < rounds; ++round) {
    std::vector<ref_ptr<libudt_socket>> sockets;
    for (int i = 0; i < clients; ++i) sockets.push_back(new libudt_socket);
    std::atomic<int> ready{0};
    std::vector<std::future<bool>> answers;
    for (number i = 0; i < clients; ++i) {
      answers.push_back(std::async(std::launch::async, [&, i] {
        libudt_socket& socket = *sockets[i];
        const bool bound = socket.open(AF_INET, SOCK_STREAM, 0) && socket.bind(shared_port);
        for (++ready; ready < clients;) std::this_thread::yield();
        number answer = ~i;
        return bound && socket.connect(address_) && socket.send_n(&i, sizeof i) == sizeof i &&
               socket.receive_n(&answer, sizeof answer) == sizeof answer && answer == i;
      }));
    }
    int answered = 0;
    for (std::future<bool>& answer : answers) {
      if (answer.wait_for(support::patience) == std::future_status::timeout) {
        for (const ref_ptr<libudt_socket>& socket : sockets) socket->close();
      }
      answered += answer.get();
    }
    EXPECT_EQ(answered, clients) << "in round " << round;
    if (answered != clients) break;
  }
  server_.silence_port();
  server_.close();
  echo.join();
}

// These three provoke faults in the library's own threads, so they fail by crashing.

TEST_F(udt_socket_test, packets_that_would_crash_or_bloat_the_library_do_not_reach_it) {
  support::udp_endpoint hostile;
  const auto shake_hands = [&](std::uint32_t id, std::uint32_t segment_size, std::uint32_t window,
                               std::uint32_t cookie) {
    const std::uint32_t step = cookie == 0 ? 1 : UINT32_MAX;
    hostile.send_to(big_endian({0x80000000, 0, 0, 0, 4, 1, 1000, segment_size, window, step, id, cookie, 0, 0, 0, 0}),
                    address_);
  };
  shake_hands(1, 1500, 8192, 0);
  const std::uint32_t cookie = word_at(hostile.receive().bytes, 11);
  shake_hands(2, 44, 8192, cookie);
  shake_hands(3, 1500, 20'000'000, cookie);
  shake_hands(4, 1500, 8192, cookie);
  const std::string reply = hostile.receive().bytes;
  ASSERT_EQ(word_at(reply, 3), 4U) << "only the sound handshake is answered";

  const std::uint32_t connection = word_at(reply, 10);
  hostile.send_to(big_endian({0x80070000, 1, 0, connection, 0, 0x3fffffff}), address_);  // a request to drop messages
  hostile.send_to(big_endian({1000, 0xc0000001, 0, connection}) + "x", address_);
  inet_socket_address peer;
  char byte = 0;
  EXPECT_EQ(libudt_socket(server_.accept(peer)).receive(&byte, 1), 1);
}

TEST_F(udt_socket_test, a_close_may_meet_the_completion_of_a_connect) {
  std::thread acceptor([&] {
    for (inet_socket_address peer; server_.is_open();) libudt_socket(server_.accept(peer)).close();
  });
  inet_socket_address shared_port;
  client_.local_address(shared_port);
  std::vector<std::future<void>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::async(std::launch::async, [&, i] {
      for (int round = 0; round < 15; ++round) {
        libudt_socket socket;
        ASSERT_TRUE(socket.open(AF_INET, SOCK_STREAM, 0) && socket.bind(shared_port));
        const auto closer = std::async(std::launch::async, [&] {
          std::this_thread::sleep_for(5us * (round * 16 + i));
          socket.close();
        });
        socket.connect(address_);
      }
    }));
  }
  clients.clear();
  server_.silence_port();
  server_.close();
  acceptor.join();
}

TEST_F(udt_socket_test, a_connect_that_gets_no_answer_leaves_nothing_dangling) {
  mallopt(M_PERTURB, 0xA5);  // so that the library trips over freed memory
  const support::udp_endpoint silent;
  inet_socket_address shared_port;
  client_.local_address(shared_port);
  libudt_socket socket;
  ASSERT_TRUE(socket.open(AF_INET, SOCK_STREAM, 0) && socket.bind(shared_port));
  EXPECT_FALSE(socket.connect(silent.address()));
  socket.close();

  std::this_thread::sleep_for(2500ms);  // the library frees a closed socket within two seconds, unannounced
  char byte = 0;
  accepted_->send("x", 1);
  EXPECT_EQ(client_.receive(&byte, 1), 1);
}

}  // namespace
}  // namespace gim
