// The input is a URI and, after a line end, a reference that is met at it.

#include "foundation/text.h"
#include "fuzz/fuzz.h"
#include "net/uri_reference.h"

void fuzz::run(const std::string& input) {
  const auto [text, reference] = gim::split_pair(input, '\n');
  const gim::ref_ptr<gim::uri> parsed = gim::parse_uri(text.c_str());
  if (!parsed) return;
  REQUIRE(parsed->get_text() == text.substr(0, text.find('\0')));
  REQUIRE(parsed->get_port() >= 0 && parsed->get_port() <= UINT16_MAX);

  const gim::ref_ptr<gim::uri> copy = parsed->clone();
  REQUIRE(gim::printable_to_string(*copy) == gim::printable_to_string(*parsed));
  REQUIRE(copy->get_parameters()->size() == parsed->get_parameters()->size());
  if (*parsed->get_host()) gim::resolve_reference(*parsed, reference.c_str());
}
