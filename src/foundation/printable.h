#pragma once

#include <string>

#include "foundation/output_stream.h"

namespace gim {

/// Something with a text form.
class printable {
 public:
  virtual void print(output_stream& out) const = 0;

 protected:
  ~printable() = default;
};

std::string printable_to_string(const printable& value);

}  // namespace gim
