#pragma once
// A few derived values kept for reuse by an owner that many threads read,
// such as layouts and tables a network computes for the queries that ask
// for them. Entries are small handles (typically shared pointers to
// immutable data), so a caller keeps what it got even after the entry is
// dropped here.
//
// A miss is computed outside the lock (the computation may run parallel
// work of its own); two threads that miss together both compute, and the
// first entry stored is the one every later call gets. At most `Capacity`
// entries are kept; the least recently added goes first.
//
// The entries are derived data: a copied or moved owner starts with none,
// and an owner assigned to drops what it kept.
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnio {

template <class Entry, std::size_t Capacity>
class KeptEntries {
public:
    static_assert(Capacity > 0, "a cache keeps at least one entry");

    KeptEntries() = default;
    KeptEntries(const KeptEntries&) noexcept {}
    KeptEntries(KeptEntries&&) noexcept {}
    KeptEntries& operator=(const KeptEntries& other) noexcept {
        if (this != &other) clear();
        return *this;
    }
    KeptEntries& operator=(KeptEntries&& other) noexcept {
        if (this != &other) clear();
        return *this;
    }
    ~KeptEntries() = default;

    // The first kept entry for which matches(entry) holds, or make()'s,
    // which is then kept after dropping every entry for which
    // outdated(entry) holds.
    template <class Matches, class Make, class Outdated>
    Entry find_or_make(const Matches& matches, const Make& make, const Outdated& outdated) const {
        {
            const std::lock_guard lock(mutex_);
            if (const Entry* kept = find_locked(matches)) return *kept;
        }
        Entry made = make();
        const std::lock_guard lock(mutex_);
        if (const Entry* kept = find_locked(matches)) return *kept;
        std::erase_if(entries_, outdated);
        if (entries_.size() >= Capacity) entries_.erase(entries_.begin());
        entries_.push_back(made);
        return made;
    }

    template <class Matches, class Make>
    Entry find_or_make(const Matches& matches, const Make& make) const {
        return find_or_make(matches, make, [](const Entry&) { return false; });
    }

    void clear() const noexcept {
        std::vector<Entry> dropped;  // released after the lock
        const std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }

    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return entries_.size();
    }

    // The sum of bytes_of(entry) over the kept entries.
    template <class BytesOf>
    std::size_t bytes(const BytesOf& bytes_of) const {
        const std::lock_guard lock(mutex_);
        std::size_t total = 0;
        for (const Entry& entry : entries_) total += bytes_of(entry);
        return total;
    }

private:
    template <class Matches>
    const Entry* find_locked(const Matches& matches) const {
        for (const Entry& entry : entries_)
            if (matches(entry)) return &entry;
        return nullptr;
    }

    mutable std::mutex mutex_;
    mutable std::vector<Entry> entries_;
};

}  // namespace tarnio
