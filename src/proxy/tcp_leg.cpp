#include "proxy/tcp_leg.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

void set_option(int descriptor, int level, int name, int value) {
  setsockopt(descriptor, level, name, &value, sizeof value);
}

int seconds_of(std::chrono::seconds span) { return static_cast<int>(span.count()); }

}  // namespace

void arm_tcp_leg(int descriptor) {
  gim::disable_nagle(descriptor);
  gim::set_reset_on_close(descriptor, true);
  set_option(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
  set_option(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, seconds_of(keep_alive_idle));
  set_option(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, seconds_of(keep_alive_interval));
  set_option(descriptor, IPPROTO_TCP, TCP_KEEPCNT, keep_alive_probes);
  // No TCP_USER_TIMEOUT: it would also give up on a live peer whose reader pauses while its window stays shut.
}

bool has_hung_up(int descriptor, std::chrono::milliseconds wait) {
  pollfd watched{descriptor, /*events=*/0, /*revents=*/0};  // hang-ups and errors are reported unasked
  return poll(&watched, 1, static_cast<int>(wait.count())) > 0;
}

delivery delivery_of_end(int descriptor) {
  int waiting = 0;
  if (ioctl(descriptor, SIOCOUTQ, &waiting) != 0) return delivery::lost;
  if (waiting == 0) return delivery::delivered;
  return gim::was_reset(descriptor) ? delivery::lost : delivery::pending;
}

int unacknowledged_bytes(int descriptor) {
  int waiting = 0;
  return ioctl(descriptor, SIOCOUTQ, &waiting) == 0 ? waiting : 0;
}

bool delivery_watch::is_over(std::int64_t waiting_bytes, std::int64_t now_ms) {
  if (waiting_bytes <= 0) return true;
  const std::int64_t ran_ms = ran_.sample(now_ms);
  if (!least_waiting_ || waiting_bytes < *least_waiting_) {
    least_waiting_ = waiting_bytes;
    progress_ms_ = ran_ms;
  }
  return ran_ms - progress_ms_ >= std::chrono::milliseconds(patience).count();
}
