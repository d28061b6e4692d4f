#include "foundation/printable.h"

#include <sstream>

namespace gim {

std::string printable_to_string(const printable& value) {
  std::ostringstream text;
  ostream_stream out(&text);
  value.print(out);
  return text.str();
}

}  // namespace gim
