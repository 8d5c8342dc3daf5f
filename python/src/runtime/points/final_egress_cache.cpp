#include "runtime/points/final_egress_cache.h"

#include <algorithm>
#include <bit>

namespace tarnio::points {

bool EgressKey::same_as(const EgressKey& other) const noexcept {
    return streets_generation == other.streets_generation &&
           std::bit_cast<std::uint64_t>(speed) == std::bit_cast<std::uint64_t>(other.speed) &&
           std::bit_cast<std::uint64_t>(cutoff) == std::bit_cast<std::uint64_t>(other.cutoff) &&
           std::bit_cast<std::uint64_t>(snap_distance) == std::bit_cast<std::uint64_t>(other.snap_distance);
}

FinalEgressCache& FinalEgressCache::operator=(const FinalEgressCache& other) noexcept {
    if (this != &other) clear();
    return *this;
}

FinalEgressCache& FinalEgressCache::operator=(FinalEgressCache&& other) noexcept {
    if (this != &other) clear();
    return *this;
}

SharedFinalEgress FinalEgressCache::find_locked(const EgressKey& key) const {
    for (const auto& [kept, table] : tables_)
        if (kept.same_as(key)) return table;
    return nullptr;
}

SharedFinalEgress FinalEgressCache::find_or_compute(const EgressKey& key,
                                                    const std::function<streets::FinalEgress()>& compute) const {
    {
        const std::lock_guard lock(mutex_);
        if (SharedFinalEgress table = find_locked(key)) return table;
    }
    SharedFinalEgress computed = std::make_shared<const streets::FinalEgress>(compute());
    const std::lock_guard lock(mutex_);
    if (SharedFinalEgress table = find_locked(key)) return table;
    std::erase_if(tables_, [&](const auto& entry) { return entry.first.streets_generation != key.streets_generation; });
    if (tables_.size() >= CAPACITY) tables_.erase(tables_.begin());
    tables_.emplace_back(key, computed);
    return computed;
}

void FinalEgressCache::clear() const noexcept {
    std::vector<std::pair<EgressKey, SharedFinalEgress>> dropped;
    const std::lock_guard lock(mutex_);
    dropped.swap(tables_);
}

std::size_t FinalEgressCache::table_count() const {
    const std::lock_guard lock(mutex_);
    return tables_.size();
}

std::size_t FinalEgressCache::bytes() const {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& entry : tables_) total += egress_bytes(*entry.second);
    return total;
}

std::size_t egress_bytes(const streets::FinalEgress& egress) noexcept {
    std::size_t total = egress.capacity() * sizeof(streets::FinalEgress::value_type);
    for (const auto& cells : egress)
        if (cells) total += cells->capacity() * sizeof(StopWalk);
    return total;
}

}  // namespace tarnio::points
