/*
 * Registers classes and libraries by name in a repository that each test makes afresh, then looks
 * them up and creates objects through it. The first registration of a name wins, and unknown,
 * empty or null names find nothing.
 */
#include "foundation/library_repository.h"

#include <gtest/gtest.h>

#include "foundation/data_library.h"
#include "foundation/string_map.h"

namespace gim {
namespace {

// Wraps a string map in a class record under a chosen name, so that a test can offer two distinct
// records with the same name.
ref_ptr<class_info> class_named(const char* name) { return new class_record<string_map<>>(name); }

TEST(library_repository, keeps_the_first_class_of_each_exact_name) {
  library_repository_impl repository;
  const auto first = class_named("table");
  EXPECT_TRUE(repository.register_class(first.get()));
  EXPECT_FALSE(repository.register_class(class_named("table").get()));
  EXPECT_FALSE(repository.register_class(class_named("").get()));
  EXPECT_FALSE(repository.register_class(nullptr));
  EXPECT_EQ(repository.find_class("table"), first.get());

  const ref_ptr<object> created = repository.create_object("table");
  // The ref_ptr here is the sole owner; the repository keeps no reference to what it creates.
  EXPECT_EQ(created->ref_count(), 1);
  for (const char* unknown : {"Table", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(repository.find_class(unknown), nullptr);
    EXPECT_EQ(repository.create_object(unknown), nullptr);
    EXPECT_EQ(repository.get_library(unknown), nullptr);
  }
}

TEST(library_repository, accepts_a_module_once_even_when_its_classes_are_taken) {
  library_repository_impl repository;
  const ref_ptr<library_info> module = new data_library_info;
  repository.register_class(class_named("gim.data.string_map").get());
  // One name was taken just before, so the count leaves that class out.
  EXPECT_EQ(module->register_classes(&repository), 3);

  // The classes are already registered by now, which must not keep the module itself from being
  // accepted.
  EXPECT_TRUE(repository.register_library(module.get()));
  EXPECT_FALSE(repository.register_library(ref_ptr<library_info>(new data_library_info).get()));
  EXPECT_FALSE(repository.register_library(nullptr));
  EXPECT_EQ(repository.find_library("gim.data"), module.get());
}

}  // namespace
}  // namespace gim
