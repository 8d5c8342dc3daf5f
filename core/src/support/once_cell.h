#pragma once
// A value computed once on first use, thread-safely, and kept. Unlike a bare
// std::once_flag the cell can be moved (the flag lives on the heap), so the
// object that owns it stays movable; moving a cell while another thread
// initialises it is the caller's error, as for any move.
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
        std::call_once(slot_->flag, [&] { slot_->value.emplace(std::forward<Make>(make)()); });
        return *slot_->value;
    }

    bool is_set() const noexcept { return slot_ && slot_->value.has_value(); }

private:
    struct Slot {
        std::once_flag flag;
        std::optional<T> value;
    };
    std::unique_ptr<Slot> slot_;
};

}  // namespace tarnio
