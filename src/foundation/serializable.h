#pragma once

#include <cstddef>

#include "foundation/data_input_stream.h"
#include "foundation/data_output_stream.h"

namespace gim {

/// A message with a wire form. A plain value, owned by whoever holds it.
class serializable {
 public:
  virtual ~serializable() = default;

  /// False when the stream does not hold a complete, acceptable message.
  virtual bool read(data_input_stream& in) = 0;
  virtual void write(data_output_stream& out) const = 0;
  /// The number of bytes that `write` produces.
  virtual std::size_t size() const = 0;
};

}  // namespace gim
