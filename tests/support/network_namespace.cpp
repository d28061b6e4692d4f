#include "support/network_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace support {
namespace {

/// Runs `ip` with these arguments, and says whether it succeeded.
bool ip(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  return run_program(arguments).status == 0;
}

void run_ip(const std::vector<std::string>& arguments) {
  if (!ip(arguments)) throw std::runtime_error("ip " + arguments.front() + " " + arguments.at(1) + " failed");
}

/// 198.18.0.0/15 is set aside for tests of networks, so no route of the machine's own uses it. Each host gets a /30
/// of it, from the process id and a count.
std::string address_in_block(std::uint32_t block, std::uint32_t host) {
  const std::uint32_t address = (198U << 24 | 18U << 16) + ((block % (1U << 15)) << 2) + host;
  in_addr raw{htonl(address)};
  return inet_ntoa(raw);
}

}  // namespace

remote_host::remote_host() {
  static std::atomic<unsigned> made = 0;
  const unsigned number = made++;
  const std::string id = std::to_string(getpid()) + "x" + std::to_string(number);
  name_ = "rl" + id;
  our_link_ = "rl" + id + "a";
  its_link_ = "rl" + id + "b";
  const std::uint32_t block = static_cast<std::uint32_t>(getpid()) * 16 + number;
  our_address_ = address_in_block(block, 1);
  its_address_ = address_in_block(block, 2);

  if (!ip({"netns", "add", name_})) {
    throw namespace_unavailable("cannot make a network namespace here (it takes root and iproute2)");
  }
  try {
    run_ip({"link", "add", our_link_, "type", "veth", "peer", "name", its_link_});
    run_ip({"link", "set", its_link_, "netns", name_});
    run_ip({"addr", "add", our_address_ + "/30", "dev", our_link_});
    run_ip({"link", "set", our_link_, "up"});
    run_ip({"netns", "exec", name_, "ip", "addr", "add", its_address_ + "/30", "dev", its_link_});
    run_ip({"netns", "exec", name_, "ip", "link", "set", its_link_, "up"});
  } catch (...) {
    remove();
    throw;
  }
}

void remote_host::remove() const {
  // The namespace goes only once the last socket in it has, and the link with it; so the link is removed first.
  ip({"link", "del", our_link_});
  ip({"netns", "del", name_});
}

tcp_stream remote_host::connect(std::uint16_t port) const {
  // A socket belongs to the namespace of the thread that makes it, and stays there.
  int handle = -1;
  int error = 0;
  std::thread([&] {
    const descriptor space(open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC));
    if (space.handle() < 0 || setns(space.handle(), CLONE_NEWNET) != 0) {
      error = errno;
      return;
    }
    handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    error = errno;
  }).join();
  if (handle < 0) throw std::system_error(error, std::generic_category(), "socket in " + name_);
  tcp_stream stream(handle);
  const gim::inet_socket_address server(inet_addr(our_address_.c_str()), port);
  if (::connect(handle, server.const_sockaddr_ptr(), server.sockaddr_length()) != 0) {
    throw std::system_error(errno, std::generic_category(), "connect to " + our_address_);
  }
  return stream;
}

void remote_host::go_dead() { run_ip({"netns", "exec", name_, "ip", "link", "set", its_link_, "down"}); }

}  // namespace support
