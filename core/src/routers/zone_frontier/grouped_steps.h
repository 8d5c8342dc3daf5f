#pragma once
// Two arrays of small trivially copyable records, the groups and the steps
// of a zone bag, in one allocation, the groups first: a dominance test,
// which reads the groups and then a few steps, then misses the cache for
// one block rather than for two.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace tarnio::zone_frontier {

template <class Group, class Step>
class GroupedSteps {
    static_assert(std::is_trivially_copyable_v<Group> && std::is_trivially_copyable_v<Step>);
    static_assert(sizeof(Group) % alignof(Step) == 0, "the steps start aligned after the groups");
    static_assert(alignof(Group) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                      alignof(Step) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "the block is a plain byte allocation");

public:
    GroupedSteps() = default;
    // A moved-from block is empty, with no room, and can be used again.
    GroupedSteps(GroupedSteps&& other) noexcept
        : block_(std::move(other.block_)),
          group_count_(std::exchange(other.group_count_, 0)),
          group_room_(std::exchange(other.group_room_, 0)),
          step_count_(std::exchange(other.step_count_, 0)),
          step_room_(std::exchange(other.step_room_, 0)) {}
    GroupedSteps& operator=(GroupedSteps&& other) noexcept {
        block_ = std::move(other.block_);
        group_count_ = std::exchange(other.group_count_, 0);
        group_room_ = std::exchange(other.group_room_, 0);
        step_count_ = std::exchange(other.step_count_, 0);
        step_room_ = std::exchange(other.step_room_, 0);
        return *this;
    }
    GroupedSteps(const GroupedSteps&) = delete;
    GroupedSteps& operator=(const GroupedSteps&) = delete;

    std::span<Group> groups() noexcept { return {group_data(), group_count_}; }
    std::span<const Group> groups() const noexcept { return {group_data(), group_count_}; }
    std::span<Step> steps() noexcept { return {step_data(), step_count_}; }
    std::span<const Step> steps() const noexcept { return {step_data(), step_count_}; }

    // Room for at least that many groups and steps.
    void reserve(std::uint32_t groups, std::uint32_t steps) {
        if (groups > group_room_ || steps > step_room_)
            regrow(std::max(groups, group_room_), std::max(steps, step_room_));
    }
    // (By value: a regrowth frees the block an argument might lie in.)
    void push_group(Group group) {
        if (group_count_ == group_room_) regrow(std::max<std::uint32_t>(2 * group_room_, 1), step_room_);
        group_data()[group_count_++] = group;
    }
    void erase_group(std::size_t g) noexcept {
        Group* const data = group_data();
        std::copy(data + g + 1, data + group_count_, data + g);
        --group_count_;
    }
    void insert_step(std::size_t place, Step step) {
        if (step_count_ == step_room_) regrow(group_room_, std::max<std::uint32_t>(2 * step_room_, 1));
        Step* const data = step_data();
        std::copy_backward(data + place, data + step_count_, data + step_count_ + 1);
        data[place] = step;
        ++step_count_;
    }
    void erase_steps(std::size_t first, std::size_t last) noexcept {
        Step* const data = step_data();
        std::copy(data + last, data + step_count_, data + first);
        step_count_ -= static_cast<std::uint32_t>(last - first);
    }
    void clear() noexcept {
        group_count_ = 0;
        step_count_ = 0;
    }

private:
    // (A byte array's storage holds the trivially copyable records written
    // and copied into it.)
    Group* group_data() const noexcept { return reinterpret_cast<Group*>(block_.get()); }
    Step* step_data() const noexcept {
        return reinterpret_cast<Step*>(block_.get() + std::size_t{group_room_} * sizeof(Group));
    }
    void regrow(std::uint32_t group_room, std::uint32_t step_room) {
        const std::size_t bytes = std::size_t{group_room} * sizeof(Group) + std::size_t{step_room} * sizeof(Step);
        auto block = std::make_unique_for_overwrite<std::byte[]>(bytes);
        if (group_count_ != 0) std::memcpy(block.get(), group_data(), group_count_ * sizeof(Group));
        if (step_count_ != 0)
            std::memcpy(block.get() + std::size_t{group_room} * sizeof(Group), step_data(), step_count_ * sizeof(Step));
        block_ = std::move(block);
        group_room_ = group_room;
        step_room_ = step_room;
    }

    std::unique_ptr<std::byte[]> block_;
    std::uint32_t group_count_ = 0;
    std::uint32_t group_room_ = 0;
    std::uint32_t step_count_ = 0;
    std::uint32_t step_room_ = 0;
};

}  // namespace tarnio::zone_frontier
