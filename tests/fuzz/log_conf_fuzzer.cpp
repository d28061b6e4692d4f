// The chain is never started: it would write wherever the input tells it to.

#include "fuzz/fuzz.h"
#include "log/log_service_impl.h"
#include "log/properties_log_configurator.h"

void fuzz::run(const std::string& input) {
  gim::log_service_impl service;
  REQUIRE(gim::properties_log_configurator().configure(&service, as_file(input).c_str()));
}
