#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/plain_sockets.h"
#include "support/wait.h"

namespace gim {

using texts = std::vector<std::string>;

/// Collects the events of listeners as short texts, and plays a listener that acts from inside them.
class event_recorder {
 public:
  /// Runs `action` inside the next `event`. Call it on the thread of the events, or before they can come.
  void inside(const std::string& event, std::function<void()> action) { actions_[event] = std::move(action); }

  void record(const std::string& event) {
    auto action = actions_.extract(event);
    events_.push(event);
    if (action) action.mapped()();
  }

  std::string next() { return events_.pop(); }

  /// Waits for the events up to and including `last`.
  texts until(const std::string& last) {
    texts events;
    while (events.empty() || events.back() != last) events.push_back(next());
    return events;
  }

  /// The events that have come and were not taken yet.
  texts rest() {
    texts events;
    while (!events_.empty()) events.push_back(next());
    return events;
  }

 private:
  std::map<std::string, std::function<void()>> actions_;
  support::event_queue<std::string> events_;
};

inline std::string as_text(const std::uint8_t* data, std::size_t size) { return {data, data + size}; }

/// Reads up to the empty line that ends an HTTP head, or to the end of the stream.
inline std::string receive_head(support::tcp_stream& stream) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    const std::string byte = stream.receive(1);
    if (byte.empty()) break;
    head += byte;
  }
  return head;
}

}  // namespace gim
