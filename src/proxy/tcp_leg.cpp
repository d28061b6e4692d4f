#include "proxy/tcp_leg.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

void arm_tcp_leg(int descriptor) {
  gim::disable_nagle(descriptor);
  abort_on_close(descriptor);
}

bool has_hung_up(int descriptor, std::chrono::milliseconds wait) {
  pollfd watched{descriptor, /*events=*/0, /*revents=*/0};  // hang-ups and errors are reported unasked
  return poll(&watched, 1, static_cast<int>(wait.count())) > 0;
}

delivery finish_sending(int descriptor) {
  shutdown(descriptor, SHUT_WR);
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
