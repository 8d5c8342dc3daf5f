#pragma once
// For the tests that run a driver on one and on eight workers and compare
// the results byte for byte: a progress sink that counts its ticks and the
// byte images of flat rows and cost rows (NaN compares by its bits).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "routers/drivers/flat_rows.h"
#include "routers/raptor/costs.h"
#include "support/progress.h"

namespace tarnio::driver_rows {

struct CountingSink final : ProgressSink {
    std::atomic<int> ticks = 0;
    void tick() override { ++ticks; }
};

template <class T>
void append_bytes(std::vector<unsigned char>& out, const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Every field of every row, request by request.
inline void append_rows(std::vector<unsigned char>& out, const std::vector<std::vector<raptor::costs::CostRow>>& rows) {
    append_bytes(out, rows.size());
    for (const auto& row : rows) {
        append_bytes(out, row.size());
        for (const raptor::costs::CostRow& r : row) {
            for (const std::uint32_t field : {r.target, r.travel_time, r.rides, r.access_stop, r.egress_stop,
                                              r.rental_transfers, r.rental_minutes})
                append_bytes(out, field);
            for (const double field : {r.transit_distance, r.walk_distance, r.rental_distance, r.emissions, r.fare})
                append_bytes(out, field);
            append_bytes(out, r.geometry.has_value());
            if (r.geometry) out.insert(out.end(), r.geometry->begin(), r.geometry->end());
            append_bytes(out, r.pieces.has_value());
            if (r.pieces)
                for (const auto& piece : *r.pieces)
                    for (const std::uint32_t field :
                         {std::uint32_t{piece.kind_code()}, piece.stop, piece.other, piece.seconds})
                        append_bytes(out, field);
        }
    }
}

inline std::vector<unsigned char> bytes_of(const std::vector<std::vector<raptor::costs::CostRow>>& rows) {
    std::vector<unsigned char> out;
    append_rows(out, rows);
    return out;
}

inline std::vector<unsigned char> bytes_of(const drivers::FlatRows& rows) {
    std::vector<unsigned char> out;
    append_bytes(out, rows.width);
    append_bytes(out, rows.count);
    for (const std::uint32_t value : rows.values) append_bytes(out, value);
    return out;
}

}  // namespace tarnio::driver_rows
