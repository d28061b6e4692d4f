#include "foundation/library_repository.h"

namespace gim {
namespace {

template <class Record>
using record_map = std::map<std::string, ref_ptr<Record>>;

template <class Record>
bool add_record(record_map<Record>& records, Record* record) {
  const char* name = record ? record->get_name() : nullptr;
  return name && *name && records.try_emplace(name, record).second;
}

template <class Record>
Record* find_record(const record_map<Record>& records, const char* name) {
  const auto found = name ? records.find(name) : records.end();
  return found == records.end() ? nullptr : found->second.get();
}

}  // namespace

bool library_repository_impl::register_class(class_info* info) { return add_record(classes_, info); }

bool library_repository_impl::register_library(library_info* info) {
  if (!add_record(libraries_, info)) return false;
  info->register_classes(this);
  return true;
}

class_info* library_repository_impl::find_class(const char* name) const { return find_record(classes_, name); }

object* library_repository_impl::create_object(const char* name) const {
  class_info* info = find_class(name);
  return info ? info->create_object() : nullptr;
}

library_info* library_repository_impl::find_library(const char* name) const { return find_record(libraries_, name); }

library* library_repository_impl::get_library(const char* name) const {
  library_info* info = find_library(name);
  return info ? info->get_library() : nullptr;
}

static_pointer<library_repository>& current_library_repository() {
  static static_pointer<library_repository> repository;
  static const auto at_exit = release_static_pointer(repository);
  return repository;
}

}  // namespace gim
