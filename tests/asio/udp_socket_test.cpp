#include "asio/udp_socket.h"

#include <gmock/gmock.h>

#include "event_fixture.h"
#include "foundation/library.h"
#include "log/log.h"
#include "log/log_service_impl.h"
#include "support/recording_filter.h"
#include "system_faults.h"

namespace gim {
namespace {

/// Keeps the lines of the "app" logger while it lives. That logger stays with the first log service that it meets, so
/// each of these installs the same one.
class app_log {
 public:
  app_log() {
    static const ref_ptr<log_service> service = [] {
      const ref_ptr<log_service> made = new log_service_impl;
      made->add_filter(recorder().get());
      return made;
    }();
    while (!lines().empty()) lines().pop();
    global_log_service().store(service.get());
  }
  ~app_log() { global_log_service().store(nullptr); }

  support::event_queue<std::string>& lines() { return recorder()->lines; }

 private:
  static const ref_ptr<support::recording_filter>& recorder() {
    static const ref_ptr<support::recording_filter> filter = new support::recording_filter;
    return filter;
  }
};

class udp : public event_fixture<udp_socket>, public udp_socket_listener {
 protected:
  udp() {
    subject = loop->create_udp_socket();
    subject->set_listener(this);
    EXPECT_TRUE(subject->open(0));
  }

  void on_socket_receive(udp_socket*, const std::uint8_t* data, std::size_t size,
                         const inet_socket_address& from) override {
    EXPECT_EQ(from, peer.address());
    react();
    note("received " + std::string(data, data + size));
  }

  void on_socket_receive_failed(udp_socket*, int error) override { note("failed " + std::to_string(error)); }

  inet_socket_address address() const { return inet_socket_address::loopback(subject->local_address().port()); }

  void receive(int count, std::size_t max_size = 100) {
    while (count-- > 0) subject->receive(max_size);
  }

  support::udp_endpoint peer;
};

TEST_F(udp, gives_each_receive_one_datagram_cut_to_its_size) {
  loop.run([&] {
    receive(2);
    receive(1, 3);
  });
  for (const char* bytes : {"one", "", "three", "four"}) peer.send_to(bytes, address());
  EXPECT_EQ(next_events(3), (texts{"received one", "received ", "received thr"}));
  EXPECT_TRUE(is_silent());
  loop.run([&] { receive(1); });
  EXPECT_EQ(next_event(), "received four");
}

TEST_F(udp, does_not_let_a_receive_that_had_to_wait_overtake_one_that_did_not) {
  loop.run([&] {
    peer.send_to("one", address());
    // By the time that this runs, the loop has noticed the datagram and queued its own visit to the socket.
    loop->post(make_runnable([this] {
      receive(2);
      peer.send_to("two", address());
    }));
  });
  EXPECT_EQ(next_events(2), (texts{"received one", "received two"}));
}

TEST_F(udp, fails_pending_receives_when_reopened_or_closed_unless_detached) {
  loop.run([&] {
    receive(2);
    EXPECT_TRUE(subject->open(0));
    receive(1);
    subject->close();
    receive(1);
  });
  EXPECT_EQ(next_events(4), (texts{"failed 125", "failed 125", "failed 125", "failed 9"}));
  auto untouched = peer.address();
  EXPECT_FALSE(subject->get_local_address(untouched));
  EXPECT_EQ(untouched, peer.address());

  loop.run([&] {
    EXPECT_FALSE(subject->open(peer.port()));
    receive(1);
    subject->detach_and_close();
  });
  EXPECT_TRUE(is_silent());
  EXPECT_EQ(subject->ref_count(), 1);
}

TEST_F(udp, may_be_closed_and_released_inside_an_event) {
  const auto to = address();
  loop.run([&] {
    receive(2);
    inside_next_event = [&] {
      subject->close();
      subject.reset();
    };
  });
  peer.send_to("last", to);
  EXPECT_EQ(next_events(2), (texts{"received last", "failed 125"}));
}

TEST_F(udp, logs_a_refused_send_but_not_a_full_buffer) {
  app_log log;

  system_faults::sends_into_a_full_buffer = 1;
  EXPECT_TRUE(subject->send_to("dropped", 7, peer.address()));
  EXPECT_TRUE(subject->send_to("sent", 4, peer.address()));
  const auto datagram = peer.receive();
  EXPECT_EQ(datagram.bytes, "sent");
  EXPECT_EQ(datagram.from, address());
  EXPECT_TRUE(log.lines().empty());

  EXPECT_FALSE(subject->send_to("a", 1, inet_socket_address::loopback(0)));
  EXPECT_FALSE(subject->send_to("ab", 2, foreign_address()));
  subject->close();
  EXPECT_FALSE(subject->send_to("abc", 3, peer.address()));
  for (const std::string details : {"(1,system:22)", "(2,system:97)", "(3,system:9)"}) {
    EXPECT_THAT(log.lines().pop(),
                testing::AllOf(testing::HasSubstr(" ERROR "),
                               testing::EndsWith(" 0 [app] asio_udp_socket.send failed " + details)));
  }
}

TEST_F(udp, logs_a_failure_that_repeats_once_a_second_with_the_count_of_those_left_out) {
  app_log log;
  const auto start = std::chrono::steady_clock::now();

  const inet_socket_address nowhere = inet_socket_address::loopback(0);
  constexpr int flood = 20'000;
  int failures = 0;
  for (int i = 0; i < flood; ++i) failures += !subject->send_to("a", 1, nowhere);
  EXPECT_EQ(failures, flood);
  EXPECT_FALSE(subject->send_to("ab", 2, foreign_address()));  // another failure is not held back by this one
  EXPECT_THAT(log.lines().pop(), testing::EndsWith("asio_udp_socket.send failed (1,system:22)"));
  EXPECT_THAT(log.lines().pop(), testing::EndsWith("asio_udp_socket.send failed (2,system:97)"));
  EXPECT_TRUE(log.lines().empty());

  int later = 0;
  ASSERT_TRUE(support::eventually([&] {
    later += !subject->send_to("a", 1, nowhere);
    return !log.lines().empty();
  }));
  // Less than a second by the system clock, since the socket's raw clock is not slewed; 1% is ample.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_THAT(log.lines().pop(),
              testing::EndsWith("asio_udp_socket.send failed (1,system:22), " + std::to_string(flood - 1 + later - 1) +
                                " failures left out since the last line"));
}

TEST_F(udp, takes_over_a_descriptor_and_sizes_its_buffer) {
  const int handle = support::udp_endpoint().release();
  subject = loop->create_udp_socket_from_handle(handle);
  subject->set_listener(this);
  const auto granted = [&](int asked) {
    subject->set_receive_buffer_size(asked);
    int bytes = 0;
    socklen_t length = sizeof bytes;
    getsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, &length);
    return bytes;
  };
  const int little = granted(8192);
  EXPECT_GT(granted(65536), little);

  peer.send_to("hello", subject->local_address());
  loop.run([&] { receive(1); });
  EXPECT_EQ(next_event(), "received hello");
}

}  // namespace
}  // namespace gim
