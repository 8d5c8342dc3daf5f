#pragma once
// The transfer sets a network caches per service date, with their record
// encodings (fields of the network artifact). The date is kept exactly as
// the caller wrote it: a query reuses a set only for the same text.
//
// Each field is optional on the network and written with the codec's
// optional helpers (tag byte, then the record):
//     out.write_optional(cache, [](codec::Encoder& e, const TbtrTimeTransfers& c) { c.encode(e); });
//     auto cache = in.read_optional([](codec::Decoder& d) { return TbtrTimeTransfers::decode(d); });
#include <string>
#include <vector>

#include "codec/codec.h"
#include "routers/tbtr/set.h"

namespace tarnio::tbtr {

// The time-only TBTR set of one date.
struct TbtrTimeTransfers {
    std::string date;
    TransferSet set;

    // date text, then the set.
    void encode(codec::Encoder& out) const;
    static TbtrTimeTransfers decode(codec::Decoder& in);
    friend bool operator==(const TbtrTimeTransfers&, const TbtrTimeTransfers&) = default;
};

// The multicriteria set of one date with the per-trip factors it was
// generated for.
struct MctbtrTransfers {
    std::string date;
    std::vector<double> factors;
    TransferSet set;

    // date text, factors (f64 list), then the set.
    void encode(codec::Encoder& out) const;
    static MctbtrTransfers decode(codec::Decoder& in);
    friend bool operator==(const MctbtrTransfers&, const MctbtrTransfers&) = default;
};

}  // namespace tarnio::tbtr
