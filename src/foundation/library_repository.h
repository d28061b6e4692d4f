#pragma once

#include <map>
#include <string>

#include "foundation/library.h"

namespace gim {

/// Knows modules and classes by their exact names; the first registration of a name wins. Look-ups return borrowed
/// pointers, or null. Not locked: it is filled on one thread and only read afterwards.
class library_repository : public object {
 public:
  virtual bool register_class(class_info* info) = 0;
  /// Also registers the module's classes; true even when some of them are refused.
  virtual bool register_library(library_info* info) = 0;
  virtual class_info* find_class(const char* name) const = 0;
  /// A new object with a count of 0, or null.
  virtual object* create_object(const char* name) const = 0;
  virtual library_info* find_library(const char* name) const = 0;
  virtual library* get_library(const char* name) const = 0;
};

class library_repository_impl final : public object_impl<library_repository> {
 public:
  bool register_class(class_info* info) override;
  bool register_library(library_info* info) override;
  class_info* find_class(const char* name) const override;
  object* create_object(const char* name) const override;
  library_info* find_library(const char* name) const override;
  library* get_library(const char* name) const override;

 private:
  std::map<std::string, ref_ptr<class_info>> classes_;
  std::map<std::string, ref_ptr<library_info>> libraries_;
};

/// The repository in use; null until start-up has set it.
static_pointer<library_repository>& current_library_repository();

/// Creates an object through the current repository. Null when there is none, or when it has no such class of `T`.
template <class T>
ref_ptr<T> create_by_name(const char* name) {
  const auto repository = current_library_repository().load();
  const ref_ptr<object> created = repository ? repository->create_object(name) : nullptr;
  return boost::dynamic_pointer_cast<T>(created);
}

}  // namespace gim
