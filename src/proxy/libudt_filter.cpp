#include "proxy/libudt_filter.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace libudt {
namespace {

// A filter sees the datagram behind its UDP header.
constexpr std::uint32_t kind_offset = 8;
constexpr std::uint32_t segment_size_offset = kind_offset + 28;
constexpr std::uint32_t window_offset = kind_offset + 32;
constexpr std::uint32_t request_type_offset = kind_offset + 36;

constexpr std::uint32_t handshake = 0x8000;
constexpr std::uint32_t message_drop_request = 0x8007;
constexpr std::uint32_t refusal = 1002;
/// The least that the library lets its own user choose.
constexpr std::uint32_t min_segment_size = 76;
/// In packets: 1.5 GB in flight, and 128 times the usual.
constexpr std::uint32_t max_window = 1 << 20;

constexpr sock_filter drop = BPF_STMT(BPF_RET | BPF_K, 0);
constexpr sock_filter keep = BPF_STMT(BPF_RET | BPF_K, UINT32_MAX);

template <std::size_t size>
bool attach(int descriptor, sock_filter (&steps)[size]) {
  const sock_fprog program{size, steps};
  return setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

}  // namespace

void drop_harmful_packets(int descriptor) {
  // A jump names the steps to skip when its test holds, and when it does not.
  sock_filter steps[] = {
      // No stream ever asks to drop a message, and the library follows such a request beyond the end of its tables.
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kind_offset),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, message_drop_request, 0, 1),
      drop,
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, handshake, 1, 0),
      keep,
      // A segment with no room for payload makes it divide by zero.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, segment_size_offset),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, min_segment_size, 1, 0),
      drop,
      // It fills tables as large as the window that the peer names.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, window_offset),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, max_window, 0, 1),
      drop,
      // A non-blocking connect takes the refusal of a server whose backlog is full for an acceptance. Hearing nothing,
      // it asks again until there is room or its time is up.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, request_type_offset),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refusal, 0, 1),
      drop,
      keep,
  };
  attach(descriptor, steps);
}

void drop_all_packets(int descriptor) {
  sock_filter steps[] = {drop};
  if (!attach(descriptor, steps)) return;
  while (recv(descriptor, nullptr, 0, MSG_DONTWAIT) >= 0) {
  }
}

}  // namespace libudt
