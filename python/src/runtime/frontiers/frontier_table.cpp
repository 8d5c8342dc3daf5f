#include "runtime/frontiers/frontier_table.h"

#include <algorithm>

#include <fmt/format.h>
#include <tbb/task_arena.h>

namespace tarnio::frontiers {
namespace {

// Rows per page: 2 MiB of columns, few enough that the pages in the making
// (one per busy worker) cost little, many enough that a page holds many
// cells.
constexpr std::size_t PAGE_ROWS = std::size_t{1} << 16;

// The pages the workers of the calling arena fill at once, one each.
std::uint64_t pages_in_the_making() {
    const auto workers = static_cast<std::uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    return saturating_mul(workers, PAGE_ROWS * TABLE_ROW_BYTES);
}

}  // namespace

TableBlocks::TableBlocks(std::size_t origins, std::size_t destinations)
    : pages_(origins),
      guard_(origins, "origins",
             fmt::format("the frontier table of {} origins × {} destinations", origins, destinations),
             pages_in_the_making()) {}

void TableBlocks::push_cell(std::size_t origin, std::uint32_t to, std::vector<FrontierRow> rows) {
    std::vector<FrontierColumns>& pages = pages_[origin];
    if (pages.empty() || pages.back().room() < rows.size()) {
        pages.emplace_back();
        pages.back().reserve(std::max(PAGE_ROWS, rows.size()));
    }
    pages.back().push_cell(static_cast<std::uint32_t>(origin), to, std::move(rows));
}

void TableBlocks::origin_done(std::size_t origin, std::uint64_t search_bytes) {
    std::uint64_t rows = 0;
    for (const FrontierColumns& page : pages_[origin]) rows += page.size();
    if (!pages_[origin].empty()) pages_[origin].back().shrink_to_fit();
    guard_.add(saturating_mul(rows, TABLE_PEAK_ROW_BYTES), search_bytes);
}

FrontierColumns TableBlocks::gather() && {
    std::vector<FrontierColumns> pages;
    for (std::vector<FrontierColumns>& origin : pages_)
        for (FrontierColumns& page : origin) pages.push_back(std::move(page));
    pages_.clear();
    std::size_t rows = 0;
    for (const FrontierColumns& page : pages) rows += page.size();
    FrontierColumns table;
    // The widest column first, while nothing else has been gathered yet.
    table.emissions = gathered_column(pages, &FrontierColumns::emissions, rows);
    table.from_index = gathered_column(pages, &FrontierColumns::from_index, rows);
    table.to_index = gathered_column(pages, &FrontierColumns::to_index, rows);
    table.departure_s = gathered_column(pages, &FrontierColumns::departure_s, rows);
    table.arrival_s = gathered_column(pages, &FrontierColumns::arrival_s, rows);
    table.travel_time_s = gathered_column(pages, &FrontierColumns::travel_time_s, rows);
    table.rides = gathered_column(pages, &FrontierColumns::rides, rows);
    table.frontier = gathered_column(pages, &FrontierColumns::frontier, rows);
    return table;
}

}  // namespace tarnio::frontiers
