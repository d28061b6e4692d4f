#pragma once

#include <cstddef>
#include <string>

#include "foundation/iterator.h"
#include "foundation/object.h"
#include "foundation/text.h"

namespace gim {

class string_table_entry {
 public:
  virtual const char* key() const = 0;
  virtual const char* value() const = 0;
  /// Null stores the empty string.
  virtual void set_value(const char* value) = 0;

 protected:
  ~string_table_entry() = default;
};

/// Keys and values that are character strings. A null key matches nothing, and a null value is not stored.
/// Pointers into the table last until it changes. Used by one thread at a time.
class string_table : public object {
 public:
  virtual std::size_t size() const = 0;
  virtual bool contains(const char* key) const = 0;
  virtual const char* get(const char* key, const char* default_value) const = 0;
  /// A key that is already there keeps its spelling and its place.
  virtual void set(const char* key, const char* value) = 0;
  virtual bool remove(const char* key) = 0;
  virtual void clear() = 0;

  /// These three return a new object with a count of 0.
  virtual iterator<const string_table_entry>* const_iterate() const = 0;
  virtual iterator<string_table_entry>* iterate() = 0;
  virtual string_table* clone() const = 0;
};

struct string_iless {
  bool operator()(const std::string& a, const std::string& b) const { return to_lower(a) < to_lower(b); }
};

struct string_iequal_to {
  bool operator()(const std::string& a, const std::string& b) const {
    return a.size() == b.size() && to_lower(a) == to_lower(b);
  }
};

}  // namespace gim
