/*
 * Flattens per-request lists of cost rows into equal-length columns and hands them to Python as
 * one dictionary. cost_rows_dict does the main work: it counts the rows, fills the columns in
 * request order and lets cost_columns_dict turn the common ones into arrays. policy_cost_rows_dict
 * first splits its extra fields off, then passes the plain rows through cost_rows_dict. Entry i of
 * every per-row column describes the same row, so all of them must be filled in one order.
 */
#include "cost_matrices/cost_rows_dict.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "binding/arrays.h"
#include "binding/interrupts.h"

namespace nb = nanobind;

namespace tarnio::binding::cost_matrices {
namespace {

// Accepts both kinds of row lists. The sum is the final column length, so buffers can be sized
// once; empty lists add nothing.
std::size_t row_count(const auto& lists) {
    std::size_t count = 0;
    for (const auto& list : lists) count += list.size();
    return count;
}

// The access stop of every row and the pieces of all rows, flattened.
struct PieceColumns {
    std::vector<std::uint32_t> access_stop;
    // The pieces of row i occupy positions offsets[i] up to, but not including, offsets[i + 1].
    // Rows with 2, 0 and 3 pieces give 0, 2, 2, 5.
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint8_t> kind;
    std::vector<std::uint32_t> stop, other, seconds;

    explicit PieceColumns(std::size_t rows) {
        access_stop.reserve(rows);
        offsets.reserve(rows + 1);
        offsets.push_back(0);
    }

    void push(const costs::CostRow& row) {
        access_stop.push_back(row.access_stop);
        if (row.pieces)
            for (const costs::JourneyPiece& piece : *row.pieces) {
                kind.push_back(piece.kind_code());
                stop.push_back(piece.stop);
                // A piece that is not a walk stores 0 as a filler, which is also a valid stop
                // index, so a reader must look at the kind first.
                other.push_back(piece.kind == costs::JourneyPiece::Kind::Walk ? piece.other : 0);
                seconds.push_back(piece.seconds);
            }
        // Runs for a row without pieces too; the repeated offset marks its empty range and keeps
        // the offsets one longer than the rows.
        offsets.push_back(kind.size());
    }
};

nb::object geometry_object(const costs::CostRow& row) {
    // None means that the row has no geometry, whereas a geometry of zero bytes would become an
    // empty bytes object. The bytes object holds its own copy, so the row can be freed afterwards.
    if (!row.geometry) return nb::none();
    return nb::bytes(reinterpret_cast<const char*>(row.geometry->data()), row.geometry->size());
}

}  // namespace

nb::dict cost_columns_dict(tarnio::cost_matrices::CostColumns columns) {
    nb::dict result;
    // Python dictionaries keep insertion order, so the order of these statements is the column
    // order a caller sees.
    result["from"] = vector_object(std::move(columns.from));
    result["to"] = vector_object(std::move(columns.to));
    result["travel_time_s"] = vector_object(std::move(columns.travel_time));
    result["rides"] = vector_object(std::move(columns.rides));
    result["transit_distance"] = vector_object(std::move(columns.transit_distance));
    result["walk_distance"] = vector_object(std::move(columns.walk_distance));
    result["emissions"] = vector_object(std::move(columns.emissions));
    result["fare"] = vector_object(std::move(columns.fare));
    return result;
}

// Built with the interpreter lock held: a large result's geometries take
// seconds to become bytes objects, so Ctrl-C is answered between rows
// rather than once the whole result stands.
nb::dict cost_rows_dict(CostRowLists rows, bool geometries, bool pieces) {
    const std::size_t count = row_count(rows);
    tarnio::cost_matrices::CostColumns columns;
    // The columns get their full length now because write stores by index instead of appending.
    columns.resize(count);
    nb::list geometry;
    PieceColumns piece_columns(pieces ? count : 0);
    std::size_t at = 0;
    for (std::size_t request = 0; request < rows.size(); ++request) {
        for (const costs::CostRow& row : rows[request]) {
            raise_pending_signals();
            // The index runs on across requests: with lists of 2 and 3 rows, the second request
            // fills entries 2 to 4, each with 1 as its "from".
            columns.write(at++, static_cast<std::uint32_t>(request), costs::RowCells::of(row));
            if (geometries) geometry.append(geometry_object(row));
            if (pieces) piece_columns.push(row);
        }
        rows[request] = {};  // released as soon as it is read
    }

    nb::dict result = cost_columns_dict(std::move(columns));
    if (geometries) result["geometry"] = geometry;
    if (pieces) {
        result["access_stop"] = vector_object(std::move(piece_columns.access_stop));
        result["piece_offsets"] = vector_object(std::move(piece_columns.offsets));
        result["piece_kind"] = vector_object(std::move(piece_columns.kind));
        result["piece_stop"] = vector_object(std::move(piece_columns.stop));
        result["piece_other"] = vector_object(std::move(piece_columns.other));
        result["piece_seconds"] = vector_object(std::move(piece_columns.seconds));
    }
    return result;
}

// Reads each row once, putting its extra fields into side columns and the plain row into a list of
// the same shape. Keeping that shape makes the side columns line up with what cost_rows_dict
// returns.
nb::dict policy_cost_rows_dict(PolicyCostRowLists rows, bool geometries) {
    const std::size_t count = row_count(rows);
    std::vector<double> street_distance;
    std::vector<std::uint32_t> access_stop, egress_stop, rental_transfers, rental_minutes;
    street_distance.reserve(count);
    for (auto* column : {&access_stop, &egress_stop, &rental_transfers, &rental_minutes}) column->reserve(count);

    CostRowLists cost_rows;
    cost_rows.reserve(rows.size());
    for (auto& list : rows) {
        std::vector<costs::CostRow>& plain = cost_rows.emplace_back();
        plain.reserve(list.size());
        for (auto& policy_row : list) {
            street_distance.push_back(policy_row.street_distance);
            access_stop.push_back(policy_row.row.access_stop);
            egress_stop.push_back(policy_row.row.egress_stop);
            rental_transfers.push_back(policy_row.row.rental_transfers);
            rental_minutes.push_back(policy_row.row.rental_minutes);
            // The move comes last because the four pushes above still read from the row.
            plain.push_back(std::move(policy_row.row));
        }
        list = {};
    }

    // With pieces off, cost_rows_dict adds no "access_stop" of its own, so the one set below does
    // not replace another column.
    nb::dict result = cost_rows_dict(std::move(cost_rows), geometries, false);
    result["street_distance"] = vector_object(std::move(street_distance));
    result["access_stop"] = vector_object(std::move(access_stop));
    result["egress_stop"] = vector_object(std::move(egress_stop));
    result["rental_transfers"] = vector_object(std::move(rental_transfers));
    result["rental_minutes"] = vector_object(std::move(rental_minutes));
    return result;
}

}  // namespace tarnio::binding::cost_matrices
