#pragma once
// The per-object borrow flag: any number of shared borrows (queries) or one
// exclusive borrow (installers). A conflicting borrow fails instead of
// waiting. Guards stay held while the interpreter lock is released, so the
// counter is atomic.
#include <atomic>
#include <cstddef>
#include <limits>

#include "support/errors.h"

namespace tarnio::binding {

class BorrowFlag {
public:
    static constexpr std::size_t EXCLUSIVE = std::numeric_limits<std::size_t>::max();

    void acquire_shared() {
        std::size_t current = state_.load(std::memory_order_relaxed);
        do {
            if (current == EXCLUSIVE) throw BorrowError("Already mutably borrowed");
        } while (!state_.compare_exchange_weak(current, current + 1, std::memory_order_acquire));
    }
    void release_shared() { state_.fetch_sub(1, std::memory_order_release); }

    void acquire_exclusive() {
        std::size_t expected = 0;
        if (!state_.compare_exchange_strong(expected, EXCLUSIVE, std::memory_order_acquire))
            throw BorrowError("Already borrowed");
    }
    void release_exclusive() { state_.store(0, std::memory_order_release); }

private:
    std::atomic<std::size_t> state_{0};
};

class SharedBorrow {
public:
    explicit SharedBorrow(BorrowFlag& flag) : flag_(flag) { flag_.acquire_shared(); }
    ~SharedBorrow() { flag_.release_shared(); }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) { flag_.acquire_exclusive(); }
    ~ExclusiveBorrow() { flag_.release_exclusive(); }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

}  // namespace tarnio::binding
