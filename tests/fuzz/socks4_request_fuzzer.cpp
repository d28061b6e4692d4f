// A request is accepted exactly when a NUL follows its head, and is forwarded byte for byte.

#include "fuzz/fuzz.h"
#include "proxy/socks4.h"

void fuzz::run(const std::string& input) {
  gim::memory_data_input_stream in(input.data(), input.size());
  gim::socks4_request request;
  const std::size_t nul = input.find('\0', 8);
  REQUIRE(request.read(in) == (nul != std::string::npos));
  if (!in.good()) return;

  std::string forwarded(request.size(), '?');
  gim::memory_output_stream memory(forwarded.data(), static_cast<int>(forwarded.size()));
  gim::data_output_stream out(&memory);
  request.write(out);
  REQUIRE(in.position() == nul + 1);
  REQUIRE(forwarded == input.substr(0, nul + 1));
}
