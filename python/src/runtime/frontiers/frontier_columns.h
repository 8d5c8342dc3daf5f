#pragma once
// The flat form of multicriteria frontier tables: one row per journey of
// each (origin, destination) cell, the cell's rows sorted by travel time
// then emissions and each marked as on or off the cell's (travel time,
// emissions) Pareto frontier. No journey payload is built for a table.
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "journey/journey.h"

namespace tarnio::frontiers {

// One journey reduced to what a table shows.
struct FrontierRow {
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::uint32_t rides = 0;
    double emissions = 0.0;  // NaN when a ridden trip has a NaN factor
};

// The journey's row: its rides, and the grams of its rides as factor x
// (alight - board cumulative distance, in single precision) / 1000 summed
// in order; a ride whose factor is NaN makes the whole sum NaN (an infinite
// or negative factor enters the sum as it is).
FrontierRow frontier_row(const geometry::TripGeometry& geometry, std::span<const double> factors,
                         const Journey& journey);

// The rows of a cell's journeys, in their order.
std::vector<FrontierRow> cell_rows(const geometry::TripGeometry& geometry, std::span<const double> factors,
                                   std::span<const Journey> journeys);

// The walking-only alternative: no rides and no grams. The caller has
// checked that the walk arrives before the end of the router clock
// (walk_kept); an InternalError otherwise.
FrontierRow walk_row(std::uint32_t departure, std::uint32_t walk_seconds);

// Eight equal-length columns, grown cell by cell.
struct FrontierColumns {
    std::vector<std::uint32_t> from_index;
    std::vector<std::uint32_t> to_index;
    std::vector<std::uint32_t> departure_s;
    std::vector<std::uint32_t> arrival_s;
    std::vector<std::uint32_t> travel_time_s;
    std::vector<std::uint32_t> rides;
    std::vector<double> emissions;
    // 1 on the frontier, 0 off it: one byte per row, handed to NumPy as
    // its bool array without a copy.
    std::vector<std::uint8_t> frontier;

    // Appends one cell: its rows stably sorted by travel time, then
    // emissions (NaN after every number), each flagged as on the frontier
    // unless its emissions are NaN or another row of the cell with numeric
    // emissions is no worse on both criteria and better on one. Departures
    // play no part; rows equal on both criteria both stay on it.
    void push_cell(std::uint32_t from, std::uint32_t to, std::vector<FrontierRow> rows);
    std::size_t size() const noexcept { return from_index.size(); }
    // Rows that fit before a column grows.
    std::size_t room() const noexcept { return from_index.capacity() - from_index.size(); }
    void reserve(std::size_t rows);
    void shrink_to_fit();
};

}  // namespace tarnio::frontiers
