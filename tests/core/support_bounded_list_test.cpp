#include <gtest/gtest.h>

#include <vector>

#include "support/bounded_list.h"
#include "support/errors.h"

namespace tarnio {
namespace {

TEST(BoundedList, HoldsUpToItsCapacityAndRefusesMore) {
    BoundedList<int> list;
    list.set_capacity(3);
    for (int value : {7, 8, 9}) list.push_back(value);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{7, 8, 9}));
    // One more would write past the storage: an internal error instead.
    EXPECT_THROW(list.push_back(10), InternalError);
    EXPECT_EQ(list.size(), 3u);

    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(4);
    EXPECT_EQ(list[0], 4);

    BoundedList<int> other;
    other.set_capacity(1);
    swap(list, other);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(other.items().size(), 1u);
    other.push_back(5);  // the swapped storage keeps its capacity of 3
    EXPECT_EQ(other.size(), 2u);
}

}  // namespace
}  // namespace tarnio
