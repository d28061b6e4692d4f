/*
 * Runs the same checks on four kinds of string table that differ in how they order keys and
 * whether they ignore case. Each test creates its tables by class name through a repository, fills
 * them with the same five pairs, and compares the entries, written out in iteration order, with
 * the text given for that kind.
 */
#include <gtest/gtest.h>

#include "foundation/associative_string_array.h"
#include "foundation/data_library.h"
#include "foundation/library_repository.h"

namespace gim {
namespace {

struct table_kind {
  const char* name;
  bool ignores_case;
  const char* filled;
  const char* without_c;
};

// The array kinds keep a key where it was first set, so b leads although it is also set last; the
// map kinds sort by key. Where case is ignored, B=4 goes into the entry of b, which the last pair
// then sets to 5, and the key keeps its first spelling.
constexpr table_kind kinds[] = {
    {"gim.data.associative_string_array", false, "b=5 C=2 a=3 B=4 ", "b=5 a=3 B=4 "},
    {"gim.data.associative_istring_array", true, "b=5 C=2 a=3 ", "b=5 a=3 "},
    {"gim.data.string_map", false, "B=4 C=2 a=3 b=5 ", "B=4 a=3 b=5 "},
    {"gim.data.istring_map", true, "a=3 b=5 C=2 ", "a=3 b=5 "},
};

ref_ptr<string_table> filled_table(const table_kind& kind) {
  // Ends with this function, so the table must be able to outlive the repository that created it.
  library_repository_impl repository;
  repository.register_library(new data_library_info);
  const ref_ptr<string_table> table = dynamic_cast<string_table*>(repository.create_object(kind.name));
  for (const auto& [key, value] : {std::pair{"b", "1"}, {"C", "2"}, {"a", "3"}, {"B", "4"}, {"b", "5"}}) {
    table->set(key, value);
  }
  return table;
}

std::string listing(const string_table& table) {
  std::string text;
  const ref_ptr<iterator<const string_table_entry>> entries = table.const_iterate();
  for (; entries->has_next(); entries->next()) {
    text += std::string(entries->current()->key()) + '=' + entries->current()->value() + ' ';
  }
  // Past the last entry the iterator must give null.
  EXPECT_EQ(entries->current(), nullptr);
  return text;
}

TEST(string_table, orders_and_matches_keys_as_its_kind_says) {
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto table = filled_table(kind);
    EXPECT_EQ(listing(*table), kind.filled);
    EXPECT_EQ(table->size(), kind.ignores_case ? 3U : 4U);
    EXPECT_EQ(table->contains("c"), kind.ignores_case);
    EXPECT_STREQ(table->get("A", "none"), kind.ignores_case ? "3" : "none");
    EXPECT_TRUE(table->remove("C"));
    EXPECT_FALSE(table->remove("C"));
    EXPECT_EQ(listing(*table), kind.without_c);
  }
}

TEST(string_table, ignores_null_keys_and_values) {
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto table = filled_table(kind);
    table->set(nullptr, "x");
    table->set("a", nullptr);
    EXPECT_FALSE(table->contains(nullptr));
    EXPECT_FALSE(table->remove(nullptr));
    EXPECT_STREQ(table->get(nullptr, "none"), "none");
    // The null value set for a must be dropped and not stored as empty, so a=3 is still listed.
    EXPECT_EQ(listing(*table), kind.filled);
  }
}

TEST(string_table, changes_through_an_iterator_and_leaves_its_clone_alone) {
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto table = filled_table(kind);
    const ref_ptr<string_table> clone = table->clone();
    for (const ref_ptr<iterator<string_table_entry>> entries = table->iterate(); entries->has_next(); entries->next()) {
      // A null given through an entry empties the value, whereas a null given to the table's set
      // is ignored.
      entries->current()->set_value(nullptr);
    }
    EXPECT_STREQ(table->get("a", "none"), "");
    table->clear();
    EXPECT_EQ(listing(*table), "");
    // The clone was taken before the values were emptied and the table cleared, so entries shared
    // between the two would show here.
    EXPECT_EQ(listing(*clone), kind.filled);
    EXPECT_EQ(clone->contains("c"), kind.ignores_case);
  }
}

}  // namespace
}  // namespace gim
