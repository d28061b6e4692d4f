/*
 * Keeps string pairs in a vector and looks keys up by a linear search that the reads, writes and
 * removals share. Keys stay unique under `Equal`, because `set` overwrites a match and appends
 * only when there is none. Iterators walk the same vector by index, directly on the table rather
 * than on a copy.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/string_table.h"

namespace gim {

/// A string table in insertion order, searched from the front with `Equal`.
template <class Equal = std::equal_to<std::string>>
class associative_string_array final : public object_impl<string_table> {
 public:
  class string_pair_entry final : public string_table_entry {
   public:
    string_pair_entry(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}

    bool matches(const std::string& key) const { return Equal()(key_, key); }
    const char* key() const override { return key_.c_str(); }
    const char* value() const override { return value_.c_str(); }
    // Null becomes an empty string here, whereas the table's own `set` ignores a null value.
    void set_value(const char* value) override { value_ = value ? value : ""; }

   private:
    std::string key_;
    std::string value_;
  };

  // Holds a plain pointer, so the table must outlive it. An index survives growth of the vector,
  // but removing the current entry moves its successor into that place, and `next` then skips it.
  template <class Table, class Entry>
  class string_pair_array_iterator final : public object_impl<iterator<Entry>> {
   public:
    explicit string_pair_array_iterator(Table* table) : table_(table) {}

    bool has_next() const override { return index_ < table_->size(); }
    Entry* current() override { return has_next() ? &table_->entries_[index_] : nullptr; }
    void next() override { ++index_; }

   private:
    Table* table_;
    std::size_t index_ = 0;
  };

  std::size_t size() const override { return entries_.size(); }
  // A stored value is never null, so null can only mean a missing key; an empty value still counts
  // as present.
  bool contains(const char* key) const override { return get(key, nullptr) != nullptr; }

  // The result points into the entry: copy it before changing the table.
  const char* get(const char* key, const char* default_value) const override {
    const auto found = find(entries_, key);
    return found == entries_.end() ? default_value : found->value();
  }

  void set(const char* key, const char* value) override {
    if (!key || !value) return;
    if (const auto found = find(entries_, key); found != entries_.end()) {
      // The entry keeps its place and its first key: setting a=1, b=2, a=3 leaves a=3, b=2. Under
      // an `Equal` that ignores case, the first spelling stays.
      found->set_value(value);
    } else {
      entries_.emplace_back(key, value);
    }
  }

  bool remove(const char* key) override {
    const auto found = find(entries_, key);
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
  }

  void clear() override { entries_.clear(); }

  iterator<const string_table_entry>* const_iterate() const override {
    return new string_pair_array_iterator<const associative_string_array, const string_table_entry>(this);
  }

  iterator<string_table_entry>* iterate() override {
    return new string_pair_array_iterator<associative_string_array, string_table_entry>(this);
  }

  string_table* clone() const override {
    // Owned until the entries are copied, so a copy that throws leaks nothing.
    auto copy = std::make_unique<associative_string_array>();
    copy->entries_ = entries_;
    return copy.release();
  }

 private:
  template <class Entries>
  static auto find(Entries& entries, const char* key) {
    // A null key matches nothing, so `get` returns its default and `remove` returns false;
    // building a string from null would be undefined.
    if (!key) return entries.end();
    const std::string wanted = key;
    return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.matches(wanted); });
  }

  std::vector<string_pair_entry> entries_;
};

}  // namespace gim
