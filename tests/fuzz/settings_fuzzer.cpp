// The input serves both as a settings file and as options.

#include "fuzz/fuzz.h"
#include "proxy/ravolink_config.h"
#include "service/start_up.h"

void fuzz::run(const std::string& input) {
  ravolink_config config;
  REQUIRE(config.load_config_file(as_file(input).c_str()));
  REQUIRE(config.lowest_udt_flow >= 0);

  const gim::inet_socket_address from_file = config.next_proxy_address;
  config.apply_options(split_options(input.c_str()));  // as the option string of the exported start
  REQUIRE(config.next_proxy_address == from_file || config.next_proxy_address.is_valid());
}
