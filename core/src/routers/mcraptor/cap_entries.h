#pragma once
// Trimming a destination set to a caller's number of options without ever
// dropping a journey nothing beats.
#include <cstddef>
#include <span>
#include <vector>

#include "routers/mcraptor/destinations.h"

namespace tarnio::mcraptor::products {

// An entry is strict when no other entry strictly dominates it (departs no
// earlier, arrives no later with its slack, in no higher bucket, and is
// better in one of the three; grams are not compared). The others are
// ranked by their gap: the least effective arrival they lose to a strict
// entry that dominates them. Entries are ordered strict first, then by
// gap, key, and grams in the IEEE 754 total order (ties keep their order),
// and the first max(limit, strict count) are kept in that order.
std::vector<search::Arrived> cap_entries(std::span<const search::Arrived> entries, std::size_t limit);

}  // namespace tarnio::mcraptor::products
