#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/plain_sockets.h"
#include "support/running_loop.h"
#include "support/wait.h"

namespace gim {

/// The base of a fixture that listens to one object on a running loop, and notes each event as a line of text.
template <class Subject>
class event_fixture : public testing::Test {
 protected:
  using texts = std::vector<std::string>;

  // The derived fixture is the listener, and is destroyed before the loop.
  void TearDown() override {
    loop.run([this] {
      if (subject) subject->reset_listener();
    });
  }

  void react() {
    if (const auto reaction = std::exchange(inside_next_event, nullptr)) reaction();
  }

  void note(const std::string& event) {
    react();
    events_.push(event);
  }

  std::string next_event() { return events_.pop(); }

  texts next_events(int count) {
    texts events;
    while (count-- > 0) events.push_back(next_event());
    return events;
  }

  bool is_silent() {
    loop.settle();
    return events_.empty();
  }

  /// Runs once, on the loop's thread. Set it there, or before an operation is pending.
  std::function<void()> inside_next_event;
  ref_ptr<Subject> subject;
  support::running_loop loop;

 private:
  support::event_queue<std::string> events_;
};

/// An address that has the size of an IPv4 one, but is of another family.
inline inet_socket_address foreign_address() {
  auto address = inet_socket_address::loopback(9);
  address.sockaddr_ptr()->sa_family = AF_INET6;
  return address;
}

}  // namespace gim
