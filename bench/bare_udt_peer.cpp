// Usage: bare_udt_peer                              prints its UDP port, and serves one client
//        bare_udt_peer PORT WORKLOAD MILLISECONDS   is that client, and prints its figure
//
// The benchmark's reference: the UDT library with every option at its default, in blocking mode, with the workload
// calling it directly in blocks of 64 KiB. There is no TCP leg and no copy in between. Like a relay, each end is a
// fresh process, since the library starts a connection from what it remembers of earlier ones to the same address.

#include <udt/udt.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "foundation/socket_address.h"
#include "workload.h"

namespace {

int checked(int result) {
  if (result < 0) throw std::runtime_error(UDT::getlasterror().getErrorMessage());
  return result;
}

class udt_stream : public bench::stream {
 public:
  explicit udt_stream(UDTSOCKET handle) : handle_(handle) {}

  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int sent = UDT::send(handle_, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (sent < 0) return false;
      bytes.remove_prefix(sent);
    }
    return true;
  }

  std::size_t receive(char* buffer, std::size_t size) override {
    return std::max(UDT::recv(handle_, buffer, static_cast<int>(size), 0), 0);
  }

 private:
  UDTSOCKET handle_;
};

void run_server(UDTSOCKET handle) {
  auto address = gim::inet_socket_address::loopback(0);
  int length = address.sockaddr_length();
  checked(UDT::bind(handle, address.const_sockaddr_ptr(), length));
  checked(UDT::listen(handle, 1));
  checked(UDT::getsockname(handle, address.sockaddr_ptr(), &length));
  std::cout << address.port() << std::endl;
  udt_stream client(checked(UDT::accept(handle, address.sockaddr_ptr(), &length)));
  bench::serve(client);
}

void run_client(UDTSOCKET handle, std::uint16_t port, bench::workload kind, std::chrono::milliseconds length) {
  const auto address = gim::inet_socket_address::loopback(port);
  checked(UDT::connect(handle, address.const_sockaddr_ptr(), address.sockaddr_length()));
  udt_stream server(handle);
  std::cout << bench::measure(kind, server, length) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    UDT::startup();
    const UDTSOCKET handle = checked(UDT::socket(AF_INET, SOCK_STREAM, 0));
    if (argc == 4) {
      run_client(handle, std::stoi(argv[1]), static_cast<bench::workload>(argv[2][0]),
                 std::chrono::milliseconds(std::stoi(argv[3])));
    } else {
      run_server(handle);
    }
  } catch (const std::exception& failure) {
    std::cerr << "bare_udt_peer: " << failure.what() << std::endl;
    status = 1;
  }
  std::_Exit(status);  // an orderly end would linger over what is left of an endless download
}
