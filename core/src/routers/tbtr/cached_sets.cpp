/*
 * Turns cached transfer sets into codec records and back; each decode must read the fields in the
 * order its encode wrote them.
 */
#include "routers/tbtr/cached_sets.h"

namespace tarnio::tbtr {

void TbtrTimeTransfers::encode(codec::Encoder& out) const {
    out.write_text(date);
    set.encode(out);
}

TbtrTimeTransfers TbtrTimeTransfers::decode(codec::Decoder& in) {
    TbtrTimeTransfers cache;
    cache.date = in.read_text();
    cache.set = TransferSet::decode(in);
    return cache;
}

void MctbtrTransfers::encode(codec::Encoder& out) const {
    out.write_text(date);
    out.write_values(factors);
    set.encode(out);
}

MctbtrTransfers MctbtrTransfers::decode(codec::Decoder& in) {
    MctbtrTransfers cache;
    cache.date = in.read_text();
    // The factors sit between date and set, so reading them later would misparse the record.
    cache.factors = in.read_values<double>();
    cache.set = TransferSet::decode(in);
    return cache;
}

}  // namespace tarnio::tbtr
