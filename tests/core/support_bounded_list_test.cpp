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

TEST(BoundedList, PushBackIfKeepsOnlyWhatItIsToldToAndStillRefusesMore) {
    BoundedList<int> list;
    list.set_capacity(2);
    list.push_back_if(1, false);
    list.push_back_if(2, true);
    list.push_back_if(3, false);
    list.push_back_if(4, true);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{2, 4}));
    // A full list still takes a candidate it does not keep (in its slack
    // slot), but refuses one it would keep.
    list.push_back_if(5, false);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{2, 4}));
    EXPECT_THROW(list.push_back_if(6, true), InternalError);
    EXPECT_EQ(list.size(), 2u);

    // A list never given a capacity refuses too, as does the storage a
    // swap hands on (the slack slot travels with it).
    BoundedList<int> unsized;
    EXPECT_THROW(unsized.push_back_if(1, true), InternalError);
    unsized.push_back_if(2, false);
    EXPECT_TRUE(unsized.empty());

    BoundedList<int> other;
    other.set_capacity(0);
    swap(list, other);
    list.push_back_if(7, false);
    EXPECT_TRUE(list.empty());
    EXPECT_THROW(list.push_back_if(8, true), InternalError);
}

}  // namespace
}  // namespace tarnio
