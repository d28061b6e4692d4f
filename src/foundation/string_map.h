#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "foundation/string_table.h"

namespace gim {

/// A string table sorted by `Less`.
template <class Less = std::less<std::string>>
class string_map final : public object_impl<string_table> {
  using map = std::map<std::string, std::string, Less>;

  /// A view of one node; through a constant node, `set_value` does nothing.
  template <class Node>
  struct node_view final : string_table_entry {
    explicit node_view(Node first) : node(first) {}

    const char* key() const override { return node->first.c_str(); }
    const char* value() const override { return node->second.c_str(); }
    void set_value([[maybe_unused]] const char* value) override {
      if constexpr (std::is_same_v<Node, typename map::iterator>) node->second = value ? value : "";
    }

    Node node;
  };

 public:
  using string_map_entry = node_view<typename map::iterator>;
  using const_string_map_entry = node_view<typename map::const_iterator>;

  template <class Entry, class View>
  class string_map_iterator final : public object_impl<iterator<Entry>> {
   public:
    string_map_iterator(const string_map* table, View first) : table_(table), view_(first) {}

    bool has_next() const override { return view_.node != table_->entries_.end(); }
    Entry* current() override { return has_next() ? &view_ : nullptr; }
    void next() override {
      if (has_next()) ++view_.node;
    }

   private:
    const string_map* table_;
    View view_;
  };

  std::size_t size() const override { return entries_.size(); }
  bool contains(const char* key) const override { return get(key, nullptr) != nullptr; }

  const char* get(const char* key, const char* default_value) const override {
    const auto found = key ? entries_.find(key) : entries_.end();
    return found == entries_.end() ? default_value : found->second.c_str();
  }

  void set(const char* key, const char* value) override {
    if (key && value) entries_[key] = value;
  }

  bool remove(const char* key) override { return key && entries_.erase(key) != 0; }
  void clear() override { entries_.clear(); }

  iterator<const string_table_entry>* const_iterate() const override {
    return new string_map_iterator<const string_table_entry, const_string_map_entry>(
        this, const_string_map_entry(entries_.begin()));
  }

  iterator<string_table_entry>* iterate() override {
    return new string_map_iterator<string_table_entry, string_map_entry>(this, string_map_entry(entries_.begin()));
  }

  string_table* clone() const override {
    auto copy = std::make_unique<string_map>();
    copy->entries_ = entries_;
    return copy.release();
  }

 private:
  map entries_;
};

}  // namespace gim
