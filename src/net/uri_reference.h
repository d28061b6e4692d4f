#pragma once

#include "net/uri.h"

namespace gim {

/// Null when the text does not parse.
ref_ptr<uri> parse_uri(const char* text);

/// What `reference` stands for when it is met at `base`, which has a host: itself when it has a host too, and otherwise
/// the result of RFC 3986, section 5.2. Null when it does not parse.
ref_ptr<uri> resolve_reference(const uri& base, const char* reference);

}  // namespace gim
