/*
 * Reads and sets TCP state on a bare descriptor through Linux socket options and ioctls, keeping
 * no state of its own.
 */
#include "asio/tcp_state.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace gim {

void disable_nagle(int descriptor) {
  const int on = 1;
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool was_reset(int descriptor, bool sending_ended) {
  tcp_info info{};
  socklen_t length = sizeof info;
  // A failed query counts as no reset here and as not standing in `is_standing`, so the two are
  // not opposites.
  if (getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state != TCP_CLOSE) return false;
  int waiting = 0;
  return !sending_ended || (ioctl(descriptor, SIOCOUTQ, &waiting) == 0 && waiting > 0);
}

bool is_standing(int descriptor) {
  tcp_info info{};
  socklen_t length = sizeof info;
  return getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state != TCP_CLOSE;
}

bool end_sending(int descriptor) { return is_standing(descriptor) && shutdown(descriptor, SHUT_WR) == 0; }

void set_reset_on_close(int descriptor, bool on) {
  // Lingering for zero seconds is what turns a close into a reset; with `l_onoff` at 0 the time is
  // ignored.
  const linger choice{/*l_onoff=*/on ? 1 : 0, /*l_linger=*/0};
  setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &choice, sizeof choice);
}

bool resets_on_close(int descriptor) {
  linger choice{};
  socklen_t length = sizeof choice;
  // Both fields matter: lingering for 5 seconds, say, still ends the stream in good order.
  return getsockopt(descriptor, SOL_SOCKET, SO_LINGER, &choice, &length) == 0 && choice.l_onoff != 0 &&
         choice.l_linger == 0;
}

}  // namespace gim
