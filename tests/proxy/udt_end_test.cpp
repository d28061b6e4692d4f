// How a connection of the UDT library ends, as the threaded engine's sockets report it: the installed library shows
// an announced end and a silent peer alike but for the signs that our verdict rests on, so these cases pin them.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "proxy/bsd_socket.h"
#include "proxy/libudt.h"
#include "proxy/libudt_socket.h"
#include "support/lossy_forwarder.h"
#include "support/payload.h"
#include "support/wait.h"

namespace gim {
namespace {

using namespace std::chrono_literals;

/// A silence of the peer before its close that is longer than its signs count for.
constexpr auto long_silence = 45s;

enum class ending { peer_closes, peer_closes_after_a_long_silence, peer_falls_silent };
/// What waits in our socket when the end comes: nothing, with the reader waiting; bytes nobody reads yet; or a buffer
/// that a stalled reader let fill while the peer still sends.
enum class buffer { empty, unread_bytes, reader_stalled };

struct end_case {
  ending end;
  buffer held;
};

std::string name_of(const testing::TestParamInfo<end_case>& info) {
  const char* ends[] = {"peer_closes", "peer_closes_after_a_long_silence", "peer_falls_silent"};
  const char* buffers[] = {"buffer_empty", "unread_bytes", "reader_stalled"};
  return std::string(ends[static_cast<int>(info.param.end)]) + "_" + buffers[static_cast<int>(info.param.held)];
}

class udt_end : public testing::TestWithParam<end_case> {
 protected:
  static void SetUpTestSuite() { libudt::startup(); }
  static void TearDownTestSuite() { libudt::cleanup(); }

  void SetUp() override {
    inet_socket_address address = inet_socket_address::loopback(0);
    ASSERT_TRUE(open_tcp_server(server_, address) && server_.local_address(address));
    forwarder_.emplace(address.port(), support::link_conditions{});
    ASSERT_TRUE(peer_.open(AF_INET, SOCK_STREAM, 0) && peer_.bind(inet_socket_address::loopback(0)) &&
                peer_.connect(inet_socket_address::loopback(forwarder_->port())));
    inet_socket_address from;
    subject_ = new libudt_socket(server_.accept(from));
    ASSERT_TRUE(subject_->is_connected());
    // Only now, so that the watcher reads `subject_` after it was set, and never while it is.
    watcher_ = std::thread([this] {
      for (; watching_; std::this_thread::sleep_for(1s)) {
        subject_->watch_peer();
        ++looks_;
      }
    });
  }

  void TearDown() override {
    watching_ = false;
    if (watcher_.joinable()) watcher_.join();
    peer_.close();
    subject_->close();
    server_.close();
  }

  struct reading {
    std::string bytes;
    int result;
    int error;
  };

  /// Reads to the end, and returns the bytes and the last result.
  reading read_to_the_end() {
    reading done;
    char block[65536];
    while ((done.result = subject_->receive(block, sizeof block)) > 0) done.bytes.append(block, done.result);
    done.error = errno;
    return done;
  }

  void run_case() {
    const auto [end, held] = GetParam();
    const std::string stream = support::payload(60'000'000);
    std::atomic<std::size_t> sent{0};
    std::future<void> sender;
    std::string received;
    if (held == buffer::reader_stalled) {
      sender = std::async(std::launch::async, [&] {
        for (int count = 0; sent < stream.size(); sent += count) {
          count =
              peer_.send(stream.data() + sent, static_cast<int>(std::min<std::size_t>(stream.size() - sent, 65536)));
          if (count <= 0) return;
        }
      });
      ASSERT_TRUE(support::eventually([&] { return subject_->is_connected() && sent > 10'000'000; }));
      std::this_thread::sleep_for(3s);  // long enough for the sender to be held back by our full buffer
    } else {
      const int size = held == buffer::empty ? 1000 : 100'000;
      ASSERT_EQ(peer_.send_n(stream.data(), size), size);
      sent = size;
      peer_.drain();
      if (held == buffer::empty) {
        received.resize(size);
        ASSERT_EQ(subject_->receive_n(received.data(), size), size);
      }
    }

    std::future<reading> reader;
    if (held == buffer::empty) reader = std::async(std::launch::async, [&] { return read_to_the_end(); });
    const auto end_begins = std::chrono::steady_clock::now();
    if (end == ending::peer_falls_silent) {
      forwarder_->cut();
    } else {
      if (end == ending::peer_closes_after_a_long_silence) std::this_thread::sleep_for(long_silence);
      peer_.close();
    }
    if (held != buffer::empty) {
      ASSERT_TRUE(support::eventually([&] { return !subject_->is_connected(); }, 120s));
      // So that looks find the end before the reader does: the second one from now begins after the end.
      const int looks_at_the_end = looks_;
      ASSERT_TRUE(support::eventually([&] { return looks_ >= looks_at_the_end + 2; }));
      reader = std::async(std::launch::async, [&] { return read_to_the_end(); });
    }
    ASSERT_EQ(reader.wait_for(120s), std::future_status::ready);
    const auto end_came = std::chrono::steady_clock::now() - end_begins;
    const auto [rest, result, error] = reader.get();
    if (sender.valid()) sender.get();

    received += rest;
    EXPECT_EQ(support::difference(received, stream.substr(0, received.size())), "");
    // A stalled reader gets what arrived before the end, not all that the peer's library took.
    if (held == buffer::reader_stalled) {
      EXPECT_GT(received.size(), 1'000'000U);
    } else {
      EXPECT_EQ(received.size(), sent);
    }
    if (end != ending::peer_falls_silent) {
      EXPECT_EQ(result, 0) << "an end that the peer announced";
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(error, ECONNRESET) << "a peer that fell silent";
      EXPECT_GE(end_came, libudt_end_judge::shortest_give_up) << "the library's patience, which the verdict rests on";
    }
  }

  libudt_socket server_;
  std::optional<support::lossy_forwarder> forwarder_;
  libudt_socket peer_;
  ref_ptr<libudt_socket> subject_;
  /// As a session's tick does.
  std::atomic<bool> watching_{true};
  std::atomic<int> looks_{0};
  std::thread watcher_;
};

TEST_P(udt_end, is_told_apart) { run_case(); }
INSTANTIATE_TEST_SUITE_P(, udt_end,
                         testing::Values(end_case{ending::peer_closes, buffer::empty},
                                         end_case{ending::peer_closes, buffer::unread_bytes},
                                         end_case{ending::peer_closes, buffer::reader_stalled}),
                         name_of);

using slow_udt_end = udt_end;
TEST_P(slow_udt_end, is_told_apart) { run_case(); }
INSTANTIATE_TEST_SUITE_P(, slow_udt_end,
                         testing::Values(end_case{ending::peer_closes_after_a_long_silence, buffer::empty},
                                         end_case{ending::peer_falls_silent, buffer::empty},
                                         end_case{ending::peer_falls_silent, buffer::unread_bytes},
                                         end_case{ending::peer_falls_silent, buffer::reader_stalled}),
                         name_of);

/// What the threaded session waits for before it closes a UDT leg that has ended, since the peer took the bytes that
/// wait in it for delivered.
using awaited_reader = udt_end;
INSTANTIATE_TEST_SUITE_P(, awaited_reader, testing::Values(end_case{ending::peer_closes, buffer::unread_bytes}),
                         name_of);

TEST_P(awaited_reader, has_taken_all_that_the_peer_sent_before_its_end) {
  // Once the connection has ended, the bytes wait in our socket's memory, and the reader takes them in small pieces.
  const std::string bytes = support::payload(4'000'000);
  ASSERT_EQ(peer_.send_n(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  ASSERT_TRUE(peer_.drain());
  peer_.close();
  ASSERT_TRUE(support::eventually([&] { return !subject_->is_connected(); }));
  const int looks = looks_;
  ASSERT_TRUE(support::eventually([&] { return looks_ >= looks + 2; })) << "a look that takes the bytes in";
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  bsd_socket destination(pair[0]);
  constexpr std::size_t piece = 1000;
  std::atomic<std::size_t> taken{0};
  auto reader = std::async(std::launch::async, [&] {
    char block[piece];
    for (int count; (count = subject_->receive(block, sizeof block)) > 0;) taken += static_cast<std::size_t>(count);
  });
  subject_->await_reader(destination);
  EXPECT_GE(taken + piece, bytes.size()) << "the reader holds one piece at most of what it has not passed on";
  reader.get();
  EXPECT_EQ(taken, bytes.size());
  ::close(pair[1]);
}

}  // namespace
}  // namespace gim
