/*
 * Runs a name resolver on a live loop, with the system's getaddrinfo replaced by one that needs no
 * network. The tests start lookups on the loop's thread and read the outcomes on their own thread
 * as lines of text, such as "unknown -> 1". Two queues let a test hold a lookup halfway: the
 * replacement announces a "slow" name on one, then blocks until the test pushes to the other.
 */
#include "asio/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include "event_fixture.h"
#include "foundation/text.h"

namespace {

support::event_queue<bool> slow_lookup_began;
support::event_queue<bool> slow_lookup_may_end;

}  // namespace

extern "C" decltype(getaddrinfo) __real_getaddrinfo;

// Stands in for a name server: a name is the list of its numeric addresses, joined by "+". "slow" waits for leave.
extern "C" int __wrap_getaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
  addrinfo numeric = *hints;
  numeric.ai_flags = AI_NUMERICHOST;
  std::vector<std::string> parts;
  gim::split_by_char(parts, host, '+');
  for (const std::string& part : parts) {
    if (part == "slow") {
      slow_lookup_began.push(true);
      slow_lookup_may_end.pop();
      continue;
    }
    if (const int error = __real_getaddrinfo(part.c_str(), service, &numeric, found)) return error;
    found = &(*found)->ai_next;
  }
  return 0;
}

namespace gim {
namespace {

class resolver : public event_fixture<name_resolver>, public name_resolver_listener {
 protected:
  resolver() {
    subject = loop->create_name_resolver();
    subject->set_listener(this);
  }

  void on_resolve(name_resolver*, const std::string& host, int error,
                  const std::vector<std::uint32_t>& addresses) override {
    // Comes before host and addresses are read, so a reaction that releases the resolver shows
    // that both outlive it.
    react();
    std::string event = host + " -> " + std::to_string(error);
    for (const std::uint32_t address : addresses) event += std::string(" ") + inet_ntoa({address});
    note(event);
  }

  /// Leaves one lookup running and a second waiting behind it.
  void start_two_lookups() {
    loop.run([&] {
      subject->async_resolve("slow+127.0.0.1");
      subject->async_resolve("127.0.0.2");
    });
    // Once this returns, the first lookup is past cancelling, while the second has not begun.
    slow_lookup_began.pop();
  }
};

TEST_F(resolver, reports_each_overlapping_lookup_with_its_own_host_and_ipv4_addresses) {
  loop.run([&] {
    for (const char* host : {"127.0.0.2+::1+127.0.0.1", "unknown", "127.0.0.3"}) subject->async_resolve(host);
    // Filled beforehand, to show that a lookup replaces old contents and that a failed one empties
    // them.
    std::vector<std::uint32_t> addresses{1, 2};
    EXPECT_TRUE(subject->resolve("::1+127.0.0.4", addresses));
    EXPECT_EQ(addresses, std::vector{inet_addr("127.0.0.4")});
    EXPECT_FALSE(subject->resolve("unknown", addresses));
    EXPECT_TRUE(addresses.empty());
  });
  EXPECT_EQ(next_events(3),
            (texts{"127.0.0.2+::1+127.0.0.1 -> 0 127.0.0.2 127.0.0.1", "unknown -> 1", "127.0.0.3 -> 0 127.0.0.3"}));
}

TEST_F(resolver, cancels_only_the_lookups_that_have_not_begun) {
  start_two_lookups();
  loop.run([&] {
    subject->close();
    subject->async_resolve("127.0.0.3");
    inside_next_event = [&] { subject->async_resolve("127.0.0.4"); };
  });
  slow_lookup_may_end.push(true);
  EXPECT_EQ(next_events(4), (texts{"slow+127.0.0.1 -> 0 127.0.0.1", "127.0.0.2 -> 125", "127.0.0.3 -> 0 127.0.0.3",
                                   "127.0.0.4 -> 0 127.0.0.4"}));
}

TEST_F(resolver, says_nothing_once_detached) {
  start_two_lookups();
  loop.run([&] { subject->detach_and_close(); });
  slow_lookup_may_end.push(true);
  // The running lookup holds a reference until it ends, so silence is judged only after its result
  // has been dropped.
  EXPECT_TRUE(support::eventually([&] { return subject->ref_count() == 1; }));
  EXPECT_TRUE(is_silent());
}

TEST_F(resolver, may_be_released_inside_its_event) {
  inside_next_event = [&] { subject.reset(); };
  loop.run([&] { subject->async_resolve("127.0.0.1"); });
  EXPECT_EQ(next_event(), "127.0.0.1 -> 0 127.0.0.1");
}

}  // namespace
}  // namespace gim
