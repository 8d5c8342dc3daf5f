#pragma once
// A value computed once on first use, thread-safely, and kept. Unlike a bare
// std::once_flag the cell can be moved (the flag lives on the heap), so the
// object that owns it stays movable; moving a cell while another thread
// initialises it is the caller's error, as for any move.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarnio {

template <class T>
class OnceCell {
public:
    OnceCell() : slot_(std::make_unique<Slot>()) {}
    OnceCell(OnceCell&&) noexcept = default;
    OnceCell& operator=(OnceCell&&) noexcept = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The value, computed by make() on the first call; concurrent first
    // callers wait for the one that computes it.
    template <class Make>
    const T& get_or_init(Make&& make) const {
        std::call_once(slot_->flag, [&] {
            slot_->value.emplace(std::forward<Make>(make)());
            slot_->set.store(true, std::memory_order_release);
        });
        return *slot_->value;
    }

    // Whether the value has been computed; safe while another thread
    // computes it (the answer is then false).
    bool is_set() const noexcept { return slot_ && slot_->set.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::once_flag flag;
        std::optional<T> value;
        std::atomic<bool> set{false};
    };
    std::unique_ptr<Slot> slot_;
};

}  // namespace tarnio
