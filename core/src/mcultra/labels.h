#pragma once
// The labels of the emissions-aware shortcut search, their bags and the
// order of the label queues.
//
// A bag is kept free of dominated labels. X dominates Y when it arrives no
// later and emits no more, and either is strictly better in one of the two,
// or X is a witness, or Y is a candidate: at a full tie a witness prevails
// over a candidate, and of two tied labels of one kind the one already in
// the bag stays.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "emissions/grams.h"
#include "mcultra/arrival_queue.h"
#include "timetable/ids.h"
#include "ultra/shortcut.h"

namespace tarnio::mcultra {

inline constexpr std::uint32_t NO_STOP = 0xFFFFFFFF;

// A journey with at most one trip.
struct OneLabel {
    std::uint32_t origin = NO_STOP;  // a candidate's stop where the first trip was left
    double emissions = 0.0;          // grams CO2e of the rides so far
    double meters = 0.0;             // walked since the first trip was left
    std::uint32_t arrival = 0;
    std::uint32_t alight_arrival = 0;  // arrival where the first trip was left

    bool candidate() const noexcept { return origin != NO_STOP; }
};

// A journey with at most two trips.
struct TwoLabel {
    std::optional<Shortcut> shortcut;  // a candidate's walk between its rides
    double emissions = 0.0;
    std::uint32_t arrival = 0;

    bool candidate() const noexcept { return shortcut.has_value(); }
};

inline constexpr std::uint32_t NO_WALK = 0xFFFFFFFF;

// The same journey as the search keeps it: a candidate names its walk by an
// index into a table of the departure, so that a label is 16 bytes and
// bags and queue move little.
struct IndexedTwoLabel {
    double emissions = 0.0;
    std::uint32_t arrival = 0;
    std::uint32_t walk = NO_WALK;

    bool candidate() const noexcept { return walk != NO_WALK; }
};

template <class X, class Y>
bool dominates(const X& x, const Y& y) noexcept {
    if (x.arrival > y.arrival || x.emissions > y.emissions) return false;
    return x.arrival < y.arrival || x.emissions < y.emissions || !x.candidate() || y.candidate();
}

// Rejects the newcomer when a label of the bag dominates it; otherwise
// removes the labels it dominates (the rest keep their order) and appends
// it. Returns whether it was added.
// on_rejected(held) sees the label that rejects the newcomer.
template <class Label, class OnRejected>
bool insert_label(std::vector<Label>& bag, const Label& newcomer, OnRejected&& on_rejected) {
    for (const Label& label : bag)
        if (dominates(label, newcomer)) {
            on_rejected(label);
            return false;
        }
    std::erase_if(bag, [&](const Label& label) { return dominates(newcomer, label); });
    bag.push_back(newcomer);
    return true;
}

template <class Label>
bool insert_label(std::vector<Label>& bag, const Label& newcomer) {
    return insert_label(bag, newcomer, [](const Label&) {});
}

// Whether a label of the bag is strictly better than `label` in arrival or
// in emissions and no worse in the other, arrivals compared only below
// `arrival_limit` (past it a walk's saturating sum could turn a strictly
// earlier arrival into a tie). Then the same walk from that label beats
// every walk from `label`, and it has left the queue before `label`: the
// walks from `label` would all be rejected, so they need not be tried.
template <class Label>
bool beaten_in_bag(const std::vector<Label>& bag, const Label& label, std::uint32_t arrival_limit) noexcept {
    return std::any_of(bag.begin(), bag.end(), [&](const Label& held) {
        if (held.arrival > label.arrival || held.emissions > label.emissions) return false;
        return held.emissions < label.emissions || (held.arrival < label.arrival && held.arrival < arrival_limit);
    });
}

inline bool insert_one(std::vector<OneLabel>& bag, const OneLabel& label) { return insert_label(bag, label); }

// What dominance reads of a label: its grams, its arrival and its kind.
// A bag of these kept in arrival order (insert_two) answers for a bag of
// whole labels kept in insertion order (Search::offer_one).
struct Figures {
    double emissions = 0.0;
    std::uint32_t arrival = 0;
    bool witness = false;

    bool candidate() const noexcept { return !witness; }

    template <class Label>
    static Figures of(const Label& label) noexcept {
        return {label.emissions, label.arrival, !label.candidate()};
    }
};

// The same for a two-trip bag kept in arrival order. A bag free of
// dominated labels has no two labels with equal arrival, so in arrival
// order its emissions fall: the one label that may dominate a newcomer is
// the last that arrives no later, and the labels the newcomer dominates are
// the run from the first that arrives no earlier while their emissions are
// not below its own. Nothing reads a two-trip bag in insertion order, so
// the order is free to choose.
// on_rejected(held) sees the label that rejects the newcomer, on_removed
// each label it displaces.
template <class Label, class OnRejected, class OnRemoved>
bool insert_two(std::vector<Label>& bag, const Label& label, OnRejected&& on_rejected, OnRemoved&& on_removed) {
    const auto first_later =
        std::upper_bound(bag.begin(), bag.end(), label.arrival,
                         [](std::uint32_t arrival, const Label& held) { return arrival < held.arrival; });
    if (first_later != bag.begin() && dominates(*std::prev(first_later), label)) {
        on_rejected(*std::prev(first_later));
        return false;
    }
    auto from = first_later;
    if (from != bag.begin() && std::prev(from)->arrival == label.arrival) --from;
    auto to = from;
    while (to != bag.end() && to->emissions >= label.emissions) on_removed(*to++);
    if (from == to) {
        bag.insert(from, label);
    } else {
        *from = label;  // the newcomer takes the first removed label's place
        bag.erase(from + 1, to);
    }
    return true;
}

template <class Label>
bool insert_two(std::vector<Label>& bag, const Label& label) {
    return insert_two(bag, label, [](const Label&) {}, [](const Label&) {});
}

// beaten_in_bag for a bag kept in arrival order by insert_two, without NaN
// grams: there grams fall as arrivals rise, so of the labels arriving no
// later than `label` the last emits least, and it is the only one that can
// be strictly better.
template <class Held, class Label>
bool beaten_in_ordered_bag(const std::vector<Held>& bag, const Label& label, std::uint32_t arrival_limit) noexcept {
    const auto first_later =
        std::upper_bound(bag.begin(), bag.end(), label.arrival,
                         [](std::uint32_t arrival, const Held& held) { return arrival < held.arrival; });
    if (first_later == bag.begin()) return false;
    const Held& held = *std::prev(first_later);
    return held.emissions < label.emissions ||
           (held.emissions == label.emissions && held.arrival < label.arrival && held.arrival < arrival_limit);
}

// What a bag remembers of the label that last rejected a newcomer: the
// figures dominance reads. Dominance is transitive, full ties included, so
// were that label pushed out of the bag since, a label still in the bag
// beats every label it beats: trying it first rejects nothing the bag would
// keep.
struct Rejecter {
    double emissions = 0.0;
    std::uint32_t arrival = 0;
    bool witness = false;
    std::uint32_t departure = 0;  // the departure it was seen in (0: none)

    bool candidate() const noexcept { return !witness; }

    template <class Label>
    static Rejecter of(const Label& label, std::uint32_t departure) noexcept {
        return {label.emissions, label.arrival, !label.candidate(), departure};
    }
};

// A queue entry: the label, its stop, and the order key (arrival, emissions
// key, stop); equal keys leave in insertion order. `via` names the footpath
// step the label arrived over (its position plus 1; 0: none, so the walk
// from this entry tries every step; see Search::walk_one_trip_labels); it
// takes no part in the order.
template <class Label>
struct Queued {
    Label label;
    StopIdx stop;
    std::uint32_t via = 0;
    std::uint64_t key_emissions = 0;
    std::uint64_t sequence = 0;

    // "Leaves later than": the comparison of a min-heap.
    friend bool leaves_later(const Queued& a, const Queued& b) noexcept {
        if (a.label.arrival != b.label.arrival) return a.label.arrival > b.label.arrival;
        if (a.key_emissions != b.key_emissions) return a.key_emissions > b.key_emissions;
        if (a.stop != b.stop) return a.stop > b.stop;
        return a.sequence > b.sequence;
    }
};

// The grams whose total_order_key is `key` (the key maps the bits of a
// double one to one, so they come back bit for bit).
inline double grams_of_order_key(std::uint64_t key) noexcept {
    constexpr std::uint64_t TOP = std::uint64_t{1} << 63;
    return std::bit_cast<double>((key & TOP) != 0 ? key & ~TOP : ~key);
}

// A min-queue of entries. Its heap (arrival_queue.h: a label walked on is
// pushed arriving no earlier than the label popped) moves only a key: the
// order fields and the entry's push number (its sequence since the last
// clear) in 24 bytes. A one-trip label waits in push order beside the heap;
// a two-trip label travels in the key (its grams are those of the order
// key), with the step it arrived over, in 32 bytes, so that its pop reads
// nothing else.
template <class Label>
class LabelQueue {
    static constexpr bool IN_KEY = std::is_same_v<Label, IndexedTwoLabel>;

public:
    void clear() noexcept {
        heap_.clear();
        waiting_.clear();
        pushed_ = 0;
    }
    bool empty() const noexcept { return heap_.empty(); }
    void push(const Label& label, StopIdx stop, std::uint32_t via = 0) {
        const OrderKey order{label.arrival, stop.value(), emissions::total_order_key(label.emissions), pushed_++};
        if constexpr (IN_KEY) {
            heap_.push(CarryingKey{order, label.walk, via});
        } else {
            heap_.push(order);
            waiting_.push_back({label, via});
        }
    }
    Queued<Label> pop() {
        const Key key = heap_.pop();
        if constexpr (IN_KEY) {
            const Label label{grams_of_order_key(key.key_emissions), key.arrival, key.walk};
            return {label, StopIdx(key.stop), key.via, key.key_emissions, key.sequence};
        } else {
            const Waiting& waiting = waiting_[key.sequence];
            return {waiting.label, StopIdx(key.stop), waiting.via, key.key_emissions, key.sequence};
        }
    }

private:
    struct OrderKey {
        std::uint32_t arrival;
        std::uint32_t stop;
        std::uint64_t key_emissions;
        std::uint64_t sequence;
    };
    struct CarryingKey : OrderKey {
        std::uint32_t walk;
        std::uint32_t via;
    };
    using Key = std::conditional_t<IN_KEY, CarryingKey, OrderKey>;
    struct Waiting {
        Label label;
        std::uint32_t via;
    };
    // The order of Queued's leaves_later on the same fields.
    struct LeavesLater {
        bool operator()(const OrderKey& a, const OrderKey& b) const noexcept {
            if (a.arrival != b.arrival) return a.arrival > b.arrival;
            if (a.key_emissions != b.key_emissions) return a.key_emissions > b.key_emissions;
            if (a.stop != b.stop) return a.stop > b.stop;
            return a.sequence > b.sequence;
        }
    };
    ArrivalQueue<Key, LeavesLater> heap_;
    std::vector<Waiting> waiting_;  // one-trip labels only
    std::uint64_t pushed_ = 0;
};

}  // namespace tarnio::mcultra
