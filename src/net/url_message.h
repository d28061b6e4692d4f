#pragma once

#include "foundation/object.h"
#include "foundation/printable.h"
#include "foundation/string_table.h"
#include "net/uri.h"

namespace gim {

/// The head of a request or a response; bodies travel apart, as raw bytes. It prints as it goes on the wire.
/// Texts are copied in, null as the empty text, and those handed out last until their field changes.
/// Used by one thread at a time.
class url_message : public object, public printable {
 public:
  /// Back to the state of a new message, except for the reason of a response.
  virtual void reset() = 0;
  virtual const char* get_protocol() const = 0;
  virtual void set_protocol(const char* protocol) = 0;
  virtual const char* get_version() const = 0;
  virtual void set_version(const char* version) = 0;
  /// Borrowed. Unless it was replaced, the table keeps its order and matches names in any letter case.
  virtual string_table* get_headers() = 0;
  virtual const string_table* get_const_headers() const = 0;
  /// Replaces the table by a clone of `headers`. Null is ignored.
  virtual void set_headers(const string_table* headers) = 0;
  /// Empty when there is none of that name.
  virtual const char* get_header(const char* name) const = 0;
  virtual void set_header(const char* name, const char* value) = 0;
};

class url_request : public url_message {
 public:
  /// An independent copy with a count of 0.
  virtual url_request* clone() const = 0;
  virtual const char* get_method() const = 0;
  virtual void set_method(const char* method) = 0;
  /// Borrowed.
  virtual uri* get_target() = 0;
  virtual const char* get_target_text() const = 0;
  /// Keeps the text even when it does not parse.
  virtual void set_target(const char* target) = 0;
};

class url_response : public url_message {
 public:
  virtual int get_status() const = 0;
  /// A well-known status also sets the reason.
  virtual void set_status(int status) = 0;
  virtual const char* get_reason() const = 0;
  virtual void set_reason(const char* reason) = 0;
};

}  // namespace gim
