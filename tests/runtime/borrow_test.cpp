/*
 * Checks that shared borrows of one BorrowFlag coexist, that an exclusive borrow conflicts with
 * either kind, and that the flag is free again once the guards leave scope.
 */
#include <gtest/gtest.h>

#include "binding/borrow.h"

namespace tarnio::binding {
namespace {

// The guard dies inside the try block, so a granted attempt, reported as an empty string, does not
// stay held.
std::string borrow_error(BorrowFlag& flag, bool exclusive) {
    try {
        if (exclusive) {
            ExclusiveBorrow guard(flag);
        } else {
            SharedBorrow guard(flag);
        }
    } catch (const BorrowError& e) {
        return e.what();
    }
    return "";
}

TEST(BorrowFlag, SharedBorrowsCoexistAndExcludeWriters) {
    BorrowFlag flag;
    {
        SharedBorrow first(flag);
        SharedBorrow second(flag);
        EXPECT_EQ(borrow_error(flag, true), "Already borrowed");
        EXPECT_EQ(borrow_error(flag, false), "");
    }
    EXPECT_EQ(borrow_error(flag, true), "");
}

TEST(BorrowFlag, ExclusiveBorrowExcludesEveryone) {
    BorrowFlag flag;
    {
        ExclusiveBorrow writer(flag);
        EXPECT_EQ(borrow_error(flag, false), "Already mutably borrowed");
        // A second writer gets the same message as one blocked by readers.
        EXPECT_EQ(borrow_error(flag, true), "Already borrowed");
    }
    EXPECT_EQ(borrow_error(flag, false), "");
    EXPECT_EQ(borrow_error(flag, true), "");
}

}  // namespace
}  // namespace tarnio::binding
