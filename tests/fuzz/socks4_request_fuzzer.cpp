// A request is accepted exactly when a NUL follows its head and, where its address announces a SOCKS4a host name, a
// second NUL ends that name within 255 bytes; it is forwarded byte for byte.

#include "fuzz/fuzz.h"
#include "proxy/socks4.h"

void fuzz::run(const std::string& input) {
  constexpr std::size_t head_size = gim::socks4_request::head_size;
  constexpr std::size_t max_host_name_size = gim::socks4_request::max_host_name_size;
  gim::memory_data_input_stream in(input.data(), input.size());
  gim::socks4_request request;
  const bool read = request.read(in);

  std::size_t end = input.find('\0', head_size);
  bool overlong = false;
  if (end != std::string::npos && input[4] == 0 && input[5] == 0 && input[6] == 0 && input[7] != 0) {
    const std::size_t name_end = input.find('\0', end + 1);
    overlong = std::min(name_end, input.size()) - (end + 1) > max_host_name_size;
    end = overlong ? std::string::npos : name_end;
  }
  REQUIRE(read == (end != std::string::npos));
  REQUIRE(request.has_overlong_host_name() == overlong);
  if (!read) return;

  std::string forwarded(request.size(), '?');
  gim::memory_output_stream memory(forwarded.data(), static_cast<int>(forwarded.size()));
  gim::data_output_stream out(&memory);
  request.write(out);
  REQUIRE(in.position() == end + 1);
  REQUIRE(forwarded == input.substr(0, end + 1));
}
