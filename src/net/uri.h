#pragma once

#include "foundation/object.h"
#include "foundation/printable.h"
#include "foundation/string_table.h"

namespace gim {

/// A URL or an HTTP request target, taken apart. Its texts are never null, and last until the next `parse` or `clear`.
/// Used by one thread at a time.
class uri : public object, public printable {
 public:
  /// The whole text that was parsed.
  virtual const char* get_text() const = 0;
  virtual const char* get_scheme() const = 0;
  virtual const char* get_host() const = 0;
  /// The port that the text names, or else the default of its scheme, or else 0.
  virtual int get_port() const = 0;
  /// Credentials are not parsed, so these two are empty.
  virtual const char* get_user() const = 0;
  virtual const char* get_password() const = 0;
  virtual const char* get_path_and_query() const = 0;
  virtual const char* get_path() const = 0;
  /// The path after its last slash.
  virtual const char* get_file_name() const = 0;
  /// As it was written.
  virtual const char* get_query() const = 0;
  virtual const char* get_fragment() const = 0;
  /// The items of the query, with decoded values and names that match in any letter case. Borrowed.
  virtual string_table* get_parameters() = 0;
  /// Empty when there is none of that name.
  virtual const char* get_parameter(const char* name) const = 0;
  virtual bool has_parameter(const char* name) const = 0;

  virtual void clear() = 0;
  /// False for null, and for a port that is not a number from 0 to 65535. A text without a scheme is a path.
  virtual bool parse(const char* text) = 0;
  /// An independent copy with a count of 0.
  virtual uri* clone() const = 0;
  /// Puts the pieces together again, a default port included.
  void print(output_stream& out) const override = 0;
};

}  // namespace gim
