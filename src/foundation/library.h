#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/object.h"
#include "foundation/static_pointer.h"

// What a module shows to the class registry: a record that lists its classes, and a library object.

namespace gim {

class library_repository;

/// A named factory of one class.
class class_info : public object {
 public:
  virtual const char* get_name() const = 0;
  /// A new instance with a count of 0.
  virtual object* create_object() = 0;
};

class class_info_impl : public object_impl<class_info> {
 public:
  explicit class_info_impl(std::string name) : name_(std::move(name)) {}
  const char* get_name() const override { return name_.c_str(); }

 private:
  std::string name_;
};

/// The record of a default-constructible class.
template <class T>
class class_record : public class_info_impl {
 public:
  using class_info_impl::class_info_impl;
  object* create_object() override { return new T; }
};

/// The installed log service, or null. Untyped at this layer; `log/log.h` has the typed view.
static_pointer<object>& global_log_service();

/// Hands process-wide services to a module.
class global_service_manager : public object {
 public:
  virtual void set_log_service(object* service) = 0;
};

class global_service_manager_impl : public object_impl<global_service_manager> {
 public:
  void set_log_service(object* service) override { global_log_service().store(service); }
};

/// A module's library object. Modules extend it with their factories.
class library : public object {
 public:
  virtual global_service_manager* get_global_service_manager() = 0;
};

template <class Interface, class Manager>
class library_impl : public object_impl<Interface> {
 public:
  global_service_manager* get_global_service_manager() override { return manager_.get(); }

 private:
  ref_ptr<Manager> manager_{new Manager};
};

/// The description of one module. Used by one thread at a time.
class library_info : public object {
 public:
  virtual const char* get_name() const = 0;
  virtual int get_version() const = 0;
  /// Borrowed: the record owns it.
  virtual library* get_library() = 0;
  /// Returns how many of the module's classes the repository accepted.
  virtual int register_classes(library_repository* repository) = 0;
};

class library_info_impl : public object_impl<library_info> {
 public:
  library_info_impl(std::string name, int version) : name_(std::move(name)), version_(version) {}

  const char* get_name() const override { return name_.c_str(); }
  int get_version() const override { return version_; }
  int register_classes(library_repository* repository) override;

  void add_class(class_info_impl* info) { classes_.emplace_back(info); }

 private:
  std::string name_;
  int version_;
  std::vector<ref_ptr<class_info>> classes_;
};

/// The record of a module whose library object is a `Library`, made when it is first asked for.
template <class Library>
class library_record : public library_info_impl {
 public:
  explicit library_record(std::string name) : library_info_impl(std::move(name), 1) {}

  library* get_library() override {
    if (!library_) library_ = new Library;
    return library_.get();
  }

 private:
  ref_ptr<library> library_;
};

}  // namespace gim
