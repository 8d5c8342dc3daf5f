#pragma once
// The heap of the label queues. A search pops its labels by arrival and
// pushes only walks of the label it popped last, which arrive no earlier,
// so the arrivals it pops never fall: keys wait in buckets by the highest
// bit in which their arrival differs from the last arrival popped (a radix
// heap), and only the keys of that arrival sit in a binary heap ordered by
// the whole key. A key moves to a lower bucket at most once per bit, where
// a binary heap over every waiting key moved it up and down at each push
// and pop.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "support/errors.h"

namespace tarnio::mcultra {

// `Key` has a std::uint32_t `arrival`; `LeavesLater` is the "pops later"
// comparison of whole keys, with arrival first. Keys pushed once popping
// has begun must arrive no earlier than the last key popped.
template <class Key, class LeavesLater>
class ArrivalQueue {
public:
    void clear() noexcept {
        for (std::vector<Key>& bucket : later_) bucket.clear();
        now_.clear();
        last_ = 0;
        size_ = 0;
    }
    bool empty() const noexcept { return size_ == 0; }
    void push(const Key& key) {
        require(key.arrival >= last_, "internal error: a label queued to arrive before the last one out");
        ++size_;
        if (key.arrival == last_) {
            now_.push_back(key);
            std::push_heap(now_.begin(), now_.end(), LeavesLater{});
        } else {
            later_[bucket_of(key.arrival)].push_back(key);
        }
    }
    // The first key by LeavesLater; the queue must not be empty.
    Key pop() {
        if (now_.empty()) advance();
        std::pop_heap(now_.begin(), now_.end(), LeavesLater{});
        const Key key = now_.back();
        now_.pop_back();
        --size_;
        return key;
    }

private:
    // 1 to 32: one more than the highest bit in which `arrival` differs
    // from the last arrival popped.
    std::size_t bucket_of(std::uint32_t arrival) const noexcept {
        return static_cast<std::size_t>(std::bit_width(arrival ^ last_));
    }
    // Moves on to the earliest arrival waiting. Its bucket's keys all agree
    // with it above the bucket's bit, so each goes to a lower bucket or,
    // arriving with it, into the heap; the keys of higher buckets differ
    // from it in the same bit as from the arrival before.
    void advance() {
        std::size_t first = 1;
        while (later_[first].empty()) ++first;
        std::vector<Key>& bucket = later_[first];
        last_ = std::min_element(bucket.begin(), bucket.end(), [](const Key& a, const Key& b) {
                    return a.arrival < b.arrival;
                })->arrival;
        for (const Key& key : bucket) {
            if (key.arrival == last_)
                now_.push_back(key);
            else
                later_[bucket_of(key.arrival)].push_back(key);
        }
        bucket.clear();
        std::make_heap(now_.begin(), now_.end(), LeavesLater{});
    }

    std::array<std::vector<Key>, 33> later_;  // by bucket_of; entry 0 unused
    std::vector<Key> now_;                    // a heap of the keys arriving at last_
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tarnio::mcultra
