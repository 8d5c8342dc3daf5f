#pragma once
// Per-thread scratch states of the searches. Each thread gets its own state
// of a kind on first use and keeps it for its lifetime, so a search grows its
// lists once and reuses them. A borrow is exclusive: borrowing the same kind
// again on the same thread before the first borrow ends is a broken
// invariant (InternalError), never silent sharing. Parallel maps refuse to
// start while the calling thread holds any scratch borrow, since a waiting
// thread could pick up an item that borrows the same state.
#include "support/errors.h"

namespace tarnio {

namespace scratch_detail {
// Number of scratch borrows the current thread holds, over all kinds.
inline thread_local int active_borrows = 0;
}  // namespace scratch_detail

inline bool thread_holds_scratch() noexcept { return scratch_detail::active_borrows != 0; }

template <class State>
class ThreadScratch {
public:
    class Borrow {
    public:
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() {
            *borrowed_ = false;
            --scratch_detail::active_borrows;
        }
        State& operator*() const noexcept { return *state_; }
        State* operator->() const noexcept { return state_; }

    private:
        friend class ThreadScratch;
        Borrow(State& state, bool& borrowed) : state_(&state), borrowed_(&borrowed) {
            *borrowed_ = true;
            ++scratch_detail::active_borrows;
        }
        State* state_;
        bool* borrowed_;
    };

    // Takes the calling thread's state for exclusive use until the returned
    // guard ends.
    Borrow borrow() const {
        thread_local Slot slot;
        if (slot.borrowed) throw InternalError("internal error: a per-thread search state is already borrowed");
        return Borrow(slot.state, slot.borrowed);
    }

private:
    struct Slot {
        State state{};
        bool borrowed = false;
    };
};

}  // namespace tarnio
