// The input serves both as a settings file and as options.

#include "foundation/text.h"
#include "fuzz/fuzz.h"
#include "proxy/ravolink_config.h"

void fuzz::run(const std::string& input) {
  ravolink_config config;
  REQUIRE(config.load_config_file(as_file(input).c_str()));
  REQUIRE(config.lowest_udt_flow >= 0);

  std::vector<std::string> tokens;
  gim::split_by_any(tokens, input, gim::white_space);
  gim::simple_program_options options;
  options.assign(tokens);
  const gim::inet_socket_address from_file = config.next_proxy_address;
  config.apply_options(options);
  REQUIRE(config.next_proxy_address == from_file || config.next_proxy_address.is_valid());
}
