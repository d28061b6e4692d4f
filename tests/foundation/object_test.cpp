/*
 * Pins down when a counted object dies: at the release that brings its count to 0, whether the
 * references came from several threads or from a static pointer being replaced or emptied. Both
 * tests watch this through an object that calls a function from its destructor.
 */
#include "foundation/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "foundation/static_pointer.h"

namespace gim {
namespace {

class mortal final : public object_impl<object> {
 public:
  explicit mortal(std::function<void()> last_words) : last_words_(std::move(last_words)) {}
  ~mortal() override { last_words_(); }

 private:
  std::function<void()> last_words_;
};

TEST(object, is_destroyed_by_the_last_release_whatever_other_threads_did_before) {
  int deaths = 0;
  object* counted = new mortal([&] { ++deaths; });
  EXPECT_EQ(counted->ref_count(), 0);
  // Keeps the count above 0 while the threads take and drop references; otherwise the first one
  // dropped could destroy the object under the others.
  EXPECT_EQ(counted->add_ref(), 1);

  std::vector<std::thread> threads(4);
  for (auto& thread : threads) {
    thread = std::thread([counted] {
      for (int i = 0; i < 20000; ++i) const ref_ptr<object> held = counted;
    });
  }
  for (auto& thread : threads) thread.join();

  // A count of 2 shows that none of the 80000 pairs of add and release was lost.
  EXPECT_EQ(counted->add_ref(), 2);
  EXPECT_EQ(counted->release(), 1);
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(counted->release(), 0);
  EXPECT_EQ(deaths, 1);
}

TEST(static_pointer, releases_what_it_held_and_may_be_read_by_that_destructor) {
  static_pointer<object> pointer;
  std::vector<bool> found_a_successor;
  const auto look = [&] { found_a_successor.push_back(pointer.load() != nullptr); };
  {
    const auto at_end = release_static_pointer(pointer);
    pointer.store(new mortal(look));
    // Storing the pointer already held must not destroy the object on the way.
    pointer.store(pointer.load());
    EXPECT_TRUE(found_a_successor.empty());
    pointer.store(new mortal(look));
  }
  // The first object died with its successor already in place, the second at the end of the scope,
  // when the pointer already read as null.
  EXPECT_EQ(found_a_successor, (std::vector{true, false}));
}

}  // namespace
}  // namespace gim
