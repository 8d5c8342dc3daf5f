/*
 * Writes a network's data as record bytes, reads such bytes back, and checks that the parts of a
 * decoded record agree with each other. One walk over an ArtifactRef writes the fields in a fixed
 * order, and decode_record reads them in that order into an Artifact that owns them. The writers
 * here put down no field names, only presence tags, counts and values, so a change to one side
 * needs the same change on the other. Decoding does not compare one part with another.
 * check_record_consistency does that, and belongs between decoding and the first lookup that
 * follows a stored index.
 */
#include "runtime/artifact/record.h"

#include <algorithm>
#include <tuple>

#include "runtime/artifact/container.h"

namespace tarnio::artifact {

std::uint64_t element_size(ElementType element) noexcept {
    switch (element) {
        case ElementType::U8: return 1;
        case ElementType::U16: return 2;
        case ElementType::U32:
        case ElementType::I32:
        case ElementType::F32: return 4;
        case ElementType::F64: return 8;
    }
    // Reached only by a value outside the cases above. The result must stay non-zero, because the
    // bounds check of the street arrays divides by it.
    return 1;
}

void ArrayDescriptor::encode(codec::Encoder& out) const {
    out.write_enum_index(kind);
    // The enumerator's number is what gets stored, so renumbering ElementType would change the
    // meaning of records already written.
    out.write_enum_index(static_cast<std::uint32_t>(element));
    out.write_u64(count);
    out.write_u64(offset);
}

ArrayDescriptor ArrayDescriptor::decode(codec::Decoder& in) {
    ArrayDescriptor d;
    d.kind = in.read_enum_index(graph::STREET_ARRAY_KINDS);
    // The bound 6 equals the number of element types element_size knows. A seventh type needs a
    // higher bound here and a case there.
    d.element = static_cast<ElementType>(in.read_enum_index(6));
    d.count = in.read_u64();
    d.offset = in.read_u64();
    return d;
}

// The from and to values repeat the two endpoints of the link's edge. The street checks later
// compare them with the edge array, so they must be written as the graph holds them.
void encode_stored_link(codec::Encoder& out, const graph::StoredLink& link) {
    out.write_u32(link.stop.value());
    out.write_u32(link.edge);
    out.write_f64(link.fraction);
    out.write_f64(link.connector);
    out.write_u32(link.from);
    out.write_u32(link.to);
}

graph::StoredLink decode_stored_link(codec::Decoder& in) {
    graph::StoredLink link;
    link.stop = StopIdx(in.read_u32());
    link.edge = in.read_u32();
    link.fraction = in.read_f64();
    link.connector = in.read_f64();
    link.from = in.read_u32();
    link.to = in.read_u32();
    return link;
}

void encode_elevation_meta(codec::Encoder& out, const streets::ElevationMeta& meta) {
    out.write_text(meta.source);
    out.write_f64(meta.sampling_interval);
    out.write_text(meta.nodata_policy);
    out.write_f64(meta.coverage);
    out.write_u32(meta.inferred_edges);
}

// Takes the values as they come. Whether they suit the graph is decided in
// check_elevation_pairing, once the graph exists.
streets::ElevationMeta decode_elevation_meta(codec::Decoder& in) {
    streets::ElevationMeta meta;
    meta.source = in.read_text();
    meta.sampling_interval = in.read_f64();
    meta.nodata_policy = in.read_text();
    meta.coverage = in.read_f64();
    meta.inferred_edges = in.read_u32();
    return meta;
}

// The fingerprint goes last and ties the hierarchy to one walking graph:
// validate_walking_hierarchy computes it again from the loaded graph and refuses a mismatch.
void encode_hierarchy(codec::Encoder& out, const ch::ContractionHierarchy& h) {
    out.write_values(h.rank);
    out.write_values(h.up_offsets);
    out.write_values(h.up_targets);
    out.write_values(h.up_weights);
    out.write_values(h.up_middles);
    out.write_u64(h.graph_fingerprint);
}

// The five arrays are read without comparing their lengths. Four of them hold the same element
// type, so swapping two reads would compile and silently mix them up.
ch::ContractionHierarchy decode_hierarchy(codec::Decoder& in) {
    ch::ContractionHierarchy h;
    h.rank = in.read_values<std::uint32_t>();
    h.up_offsets = in.read_values<std::uint32_t>();
    h.up_targets = in.read_values<std::uint32_t>();
    h.up_weights = in.read_values<double>();
    h.up_middles = in.read_values<std::uint32_t>();
    h.graph_fingerprint = in.read_u64();
    return h;
}

// Only the descriptors of the street arrays are written here, not the arrays themselves, so a
// StreetsMeta is of use only together with the section its offsets point into.
void StreetsMeta::encode(codec::Encoder& out) const {
    out.write_u32(vertex_count);
    out.write_list(links, [](codec::Encoder& e, const graph::StoredLink& link) { encode_stored_link(e, link); });
    out.write_list(descriptors, [](codec::Encoder& e, const ArrayDescriptor& d) { d.encode(e); });
    out.write_optional(elevation, [](codec::Encoder& e, const streets::ElevationMeta& m) { encode_elevation_meta(e, m); });
}

StreetsMeta StreetsMeta::decode(codec::Decoder& in) {
    StreetsMeta meta;
    meta.vertex_count = in.read_u32();
    meta.links = in.read_list(decode_stored_link);
    meta.descriptors = in.read_list(ArrayDescriptor::decode);
    meta.elevation = in.read_optional(decode_elevation_meta);
    return meta;
}

namespace {

// A vector of bool has no plain array of elements to copy, so each flag is turned into a number of
// its own: true, false, true becomes 1, 0, 1. decode_flags reads them back one at a time as a
// counted list.
void encode_flags(codec::Encoder& out, const std::vector<bool>& flags) {
    out.write_values(flags, [](bool flag) { return static_cast<std::uint8_t>(flag ? 1 : 0); });
}

std::vector<bool> decode_flags(codec::Decoder& in) {
    return in.read_list([](codec::Decoder& d) { return d.read_bool(); });
}

void encode_window(codec::Encoder& out, const std::optional<Window>& window) {
    out.write_optional(window, [](codec::Encoder& e, const Window& w) {
        e.write_u32(w.first);
        e.write_u32(w.second);
    });
}

std::optional<Window> decode_window(codec::Decoder& in) {
    return in.read_optional([](codec::Decoder& d) {
        // The first half is read in a statement of its own, which fixes it as the earlier of the
        // two numbers however the pair is then built.
        const std::uint32_t first = d.read_u32();
        return Window{first, d.read_u32()};
    });
}

// Writes a presence tag and, for a non-null pointer, the value after it. Null is a normal input
// and leaves just the tag. The reading side uses read_optional, so the tag must stay in the form
// that call expects.
template <class T, class Write>
void encode_pointer(codec::Encoder& out, const T* value, Write&& write) {
    out.write_tag(value != nullptr);
    if (value != nullptr) write(out, *value);
}

// A free function with the (encoder, value) signature, so that it can be handed to encode_pointer
// as it is.
void encode_transfers(codec::Encoder& out, const Transfers& transfers) { transfers.encode(out); }

Transfers decode_transfers(codec::Decoder& in) {
    Transfers transfers = Transfers::decode(in);
    // Every footpath set of a record is decoded through this function, so each one starts out
    // marked as not transitive, whatever Transfers::decode left in the flag.
    transfers.set_transitive(false);
    return transfers;
}

}  // namespace

// Writes the tokens in the order given and does not sort them. Stable bytes therefore depend on
// the caller passing them in key order, as sorted_tokens returns them.
void PersistedModeTransfers::encode_tokens(codec::Encoder& out, std::span<const TokenEntry> tokens) {
    out.write_count(tokens.size());
    for (const auto& [key, token] : tokens) {
        out.write_u32(key.from.value());
        out.write_u32(key.to.value());
        token.encode(out);
    }
}

// Keeps the stored order and any repeated key, since the result is a plain list and not a map. The
// two stops are read in separate statements so that from comes before to.
std::vector<TokenEntry> PersistedModeTransfers::decode_tokens(codec::Decoder& in) {
    return in.read_list([](codec::Decoder& d) {
        const StopIdx from(d.read_u32());
        const StopIdx to(d.read_u32());
        return TokenEntry{mode_transfers::EdgeKey{from, to}, mode_transfers::RentalToken::decode(d)};
    });
}

PersistedModeTransfers PersistedModeTransfers::decode(codec::Decoder& in) {
    PersistedModeTransfers set;
    set.mode = in.read_text();
    set.budget = in.read_f64();
    set.transfers = decode_transfers(in);
    set.tokens = decode_tokens(in);
    set.edge_values = in.read_values<double>();
    set.edge_marks = decode_flags(in);
    return set;
}

// The pointers are followed without a test, so mode, transfers, edge_values and edge_marks must
// all be set before this is called.
void PersistedModeTransfersRef::encode(codec::Encoder& out) const {
    out.write_text(*mode);
    out.write_f64(budget);
    encode_transfers(out, *transfers);
    PersistedModeTransfers::encode_tokens(out, tokens);
    out.write_values(*edge_values);
    encode_flags(out, *edge_marks);
}

// Here the marks come before the values, the reverse of PersistedModeTransfers. The order must
// match PersistedCarriageRef::encode and should not be aligned with the other type.
PersistedCarriage PersistedCarriage::decode(codec::Decoder& in) {
    PersistedCarriage set;
    set.mode = in.read_text();
    set.budget = in.read_f64();
    set.transfers = decode_transfers(in);
    set.edge_marks = decode_flags(in);
    set.edge_values = in.read_values<double>();
    return set;
}

void PersistedCarriageRef::encode(codec::Encoder& out) const {
    out.write_text(*mode);
    out.write_f64(budget);
    encode_transfers(out, *transfers);
    encode_flags(out, *edge_marks);
    out.write_values(*edge_values);
}

// Copies the entries out and orders them by from stop, then by to stop, so the iteration order of
// the map cannot reach the bytes. For example (3, 9) comes before (4, 1), which comes before (4,
// 2).
std::vector<TokenEntry> sorted_tokens(const mode_transfers::RentalTokens& tokens) {
    std::vector<TokenEntry> entries(tokens.begin(), tokens.end());
    std::sort(entries.begin(), entries.end(), [](const TokenEntry& a, const TokenEntry& b) {
        return std::tuple(a.first.from.value(), a.first.to.value()) < std::tuple(b.first.from.value(), b.first.to.value());
    });
    return entries;
}

// The first four fields have no presence tag and are dereferenced at once, so feed, timetable,
// services and transfers must not be null. The rest may be absent. The order of these statements
// is the wire order, and decode_record has to list the same fields in the same sequence.
void encode_record(codec::Encoder& out, const ArtifactRef& r) {
    r.feed->serialize(out);
    r.timetable->encode(out);
    r.services->serialize(out);
    encode_transfers(out, *r.transfers);
    encode_pointer(out, r.geometry, [](codec::Encoder& e, const geometry::TripGeometry& g) { g.encode(e); });
    encode_pointer(out, r.leg_geometry, [](codec::Encoder& e, const geometry::LegGeometry& g) { g.encode(e); });
    encode_pointer(out, r.streets, [](codec::Encoder& e, const StreetsMeta& m) { m.encode(e); });
    encode_pointer(out, r.ultra_transfers, encode_transfers);
    encode_window(out, r.ultra_window);
    encode_pointer(out, r.mcultra_transfers, encode_transfers);
    encode_window(out, r.mcultra_window);
    encode_pointer(out, r.mcultra_factors, [](codec::Encoder& e, const std::vector<double>& f) { e.write_values(f); });
    encode_pointer(out, r.walking_hierarchy, encode_hierarchy);
    // Two pointers stand for one optional field, so a single tag covers both the date and the set.
    // Whoever sets tbtr_set must set tbtr_date as well, because the tag looks only at the set.
    out.write_tag(r.tbtr_set != nullptr);
    if (r.tbtr_set != nullptr) {
        out.write_text(*r.tbtr_date);
        r.tbtr_set->encode(out);
    }
    encode_pointer(out, r.mctbtr_transfers, [](codec::Encoder& e, const tbtr::MctbtrTransfers& m) { m.encode(e); });
    encode_pointer(out, r.multimodal, [](codec::Encoder& e, const StreetsMeta& m) { m.encode(e); });
    encode_pointer(out, r.multimodal_modes, [](codec::Encoder& e, const std::vector<std::string>& modes) {
        e.write_list(modes, [](codec::Encoder& inner, const std::string& mode) { inner.write_text(mode); });
    });
    out.write_optional(r.mode_transfers, [](codec::Encoder& e, const PersistedModeTransfersRef& m) { m.encode(e); });
    out.write_optional(r.carriage_transfers, [](codec::Encoder& e, const PersistedCarriageRef& c) { c.encode(e); });
}

// Runs encode_record twice over the same data: first into a counter that yields the total, then
// into a buffer reserved to that size. The record must not change between the two passes.
std::vector<std::uint8_t> encode_record_bytes(const ArtifactRef& record) {
    codec::SizeCounter size;
    {
        codec::Encoder out(size);
        encode_record(out, record);
    }
    codec::ByteBuffer buffer;
    buffer.reserve(size.size());
    {
        codec::Encoder out(buffer);
        encode_record(out, record);
    }
    // Differing sizes mean the two walks did not write the same thing, for example because some
    // encoder gave another result on its second run.
    require(buffer.size() == size.size(), "internal error: record size pass disagrees with the record");
    return std::move(buffer).take();
}

// The list below fills Artifact by position, so its order must follow both the struct's members
// and encode_record. The ultra and mcultra transfers and windows have the same types, so swapping
// them would still compile.
Artifact decode_record(std::span<const std::uint8_t> bytes) {
    codec::Decoder in(bytes);
    // Braced initialisers run in order: each field reads where the previous ended.
    return Artifact{
        gtfs::Feed::deserialize(in),
        Timetable::decode(in),
        gtfs::ServiceCalendar::deserialize(in),
        decode_transfers(in),
        in.read_optional(geometry::TripGeometry::decode),
        in.read_optional(geometry::LegGeometry::decode),
        in.read_optional(StreetsMeta::decode),
        in.read_optional(decode_transfers),
        decode_window(in),
        in.read_optional(decode_transfers),
        decode_window(in),
        in.read_optional([](codec::Decoder& d) { return d.read_values<double>(); }),
        in.read_optional(decode_hierarchy),
        in.read_optional(tbtr::TbtrTimeTransfers::decode),
        in.read_optional(tbtr::MctbtrTransfers::decode),
        in.read_optional(StreetsMeta::decode),
        in.read_optional([](codec::Decoder& d) { return d.read_list([](codec::Decoder& e) { return e.read_text(); }); }),
        in.read_optional(PersistedModeTransfers::decode),
        in.read_optional(PersistedCarriage::decode),
    };
}

namespace {

// The result points into the optional itself and is valid only while that optional lives and keeps
// its value.
template <class T>
const T* pointer_to(const std::optional<T>& value) {
    return value ? &*value : nullptr;
}

}  // namespace

// Most of the view is pointers into the given record, so it must not outlive the record or be used
// after the record is moved or changed. Windows, budgets and the token list are copied.
ArtifactRef artifact_ref(const Artifact& a) {
    ArtifactRef r;
    r.feed = &a.feed;
    r.timetable = &a.timetable;
    r.services = &a.services;
    r.transfers = &a.transfers;
    r.geometry = pointer_to(a.geometry);
    r.leg_geometry = pointer_to(a.leg_geometry);
    r.streets = pointer_to(a.streets);
    r.ultra_transfers = pointer_to(a.ultra_transfers);
    r.ultra_window = a.ultra_window;
    r.mcultra_transfers = pointer_to(a.mcultra_transfers);
    r.mcultra_window = a.mcultra_window;
    r.mcultra_factors = pointer_to(a.mcultra_factors);
    r.walking_hierarchy = pointer_to(a.walking_hierarchy);
    // Date and set are filled together or both left null, which is the pairing encode_record
    // relies on.
    if (a.tbtr_time_transfers) {
        r.tbtr_date = &a.tbtr_time_transfers->date;
        r.tbtr_set = &a.tbtr_time_transfers->set;
    }
    r.mctbtr_transfers = pointer_to(a.mctbtr_transfers);
    r.multimodal = pointer_to(a.multimodal);
    r.multimodal_modes = pointer_to(a.multimodal_modes);
    if (a.mode_transfers) {
        const auto& m = *a.mode_transfers;
        // The tokens are taken in their stored order and not sorted again, so a re-encode repeats
        // the order that was read.
        r.mode_transfers = PersistedModeTransfersRef{&m.mode, m.budget, &m.transfers, m.tokens, &m.edge_values,
                                                     &m.edge_marks};
    }
    if (a.carriage_transfers) {
        const auto& c = *a.carriage_transfers;
        r.carriage_transfers = PersistedCarriageRef{&c.mode, c.budget, &c.transfers, &c.edge_marks, &c.edge_values};
    }
    return r;
}

namespace {

// The set must cover exactly the timetable's stops, and every target must be one of them. With 100
// stops, target 99 passes and target 100 fails.
bool footpaths_fit(const Transfers& transfers, std::uint32_t stop_count) {
    if (transfers.stop_count() != stop_count) return false;
    return std::all_of(transfers.transfers().begin(), transfers.transfers().end(),
                       [&](const Transfer& t) { return t.target.value() < stop_count; });
}

bool trip_geometry_fits(const geometry::TripGeometry& g, const Timetable& timetable) {
    if (g.trip_count() != timetable.trip_count()) return false;
    const auto offsets = g.trip_offsets();
    // There must be one offset more than there are trips, because the loop below reads
    // offsets[trip + 1] for the last trip too.
    if (offsets.size() != timetable.trip_count() + 1) return false;
    for (std::uint32_t trip = 0; trip < timetable.trip_count(); ++trip) {
        // The gap between neighbouring offsets is the trip's number of entries. Offsets 12 and 17
        // mean five entries, so the trip must have five stop times.
        if (offsets[trip + 1] - offsets[trip] != timetable.trip_stop_times(TripIdx(trip)).size()) return false;
    }
    return true;
}

// The leg geometry holds one stop position per stop of every trip, as the
// legs of a journey look them up by the trip's stop positions.
bool leg_geometry_fits(const geometry::LegGeometry& g, const Timetable& timetable) {
    if (g.trip_count() != timetable.trip_count()) return false;
    const auto offsets = g.trip_stop_offsets();
    for (std::uint32_t trip = 0; trip < timetable.trip_count(); ++trip) {
        // The stop list belongs to the trip's pattern, so the expected count is looked up through
        // the pattern.
        const std::size_t stops = timetable.stops_of(timetable.pattern_of(TripIdx(trip))).size();
        if (offsets[trip + 1] - offsets[trip] != stops) return false;
    }
    return true;
}

// The feed's own references stay inside it: a trip's route and its stop
// times' stops, which journeys follow to name their legs.
bool feed_references_fit(const gtfs::Feed& feed) {
    return std::all_of(feed.trips.begin(), feed.trips.end(), [&](const gtfs::Trip& trip) {
        return trip.route < feed.routes.size() &&
               std::all_of(trip.stop_times.begin(), trip.stop_times.end(),
                           [&](const auto& stop_time) { return stop_time.stop < feed.stops.size(); });
    });
}

// The timetable's references into the feed and the calendar stay inside
// them: stop identifiers resolve to timetable stops, trips to feed trips.
bool timetable_fits_feed(const Timetable& timetable, const gtfs::Feed& feed, const gtfs::ServiceCalendar& services) {
    // The comparison is strict, so a bound of 0 accepts only an empty column.
    const auto below = [](std::span<const std::uint32_t> values, std::size_t bound) {
        return std::all_of(values.begin(), values.end(), [&](std::uint32_t v) { return v < bound; });
    };
    // Stops must agree in number, while trips, routes and services only have to lie in range.
    return feed.stops.size() == timetable.stop_count() && below(timetable.trip_source(), feed.trips.size()) &&
           below(timetable.pattern_route(), feed.routes.size()) &&
           below(timetable.trip_service(), services.service_count()) && feed_references_fit(feed);
}

// Every rental token names stops of the network: its edge's two ends, the
// pickup and the drop, which journeys and ride legs look up by index.
bool rental_tokens_fit(std::span<const TokenEntry> tokens, std::uint32_t stop_count) {
    return std::all_of(tokens.begin(), tokens.end(), [&](const TokenEntry& entry) {
        const auto& [key, token] = entry;
        return key.from.value() < stop_count && key.to.value() < stop_count && token.pickup_stop < stop_count &&
               token.drop_stop < stop_count;
    });
}

// Both columns run parallel to the list of transfers: entry i belongs to transfer i. With 40
// transfers, each column must have 40 entries. The template serves both persisted sets, which name
// these members alike.
template <class Set>
bool side_columns_fit(const Set& set) {
    const std::size_t n = set.transfers.transfers().size();
    return set.edge_values.size() == n && set.edge_marks.size() == n;
}

}  // namespace

// Absent optional parts pass. Each step keeps the earlier result in front of its own test, so
// after the first failure the later checks are not run. The street graphs and the walking
// hierarchy are not looked at here; they have their own checks in street_checks.cpp.
void check_record_consistency(std::string_view path, const Artifact& a) {
    const Timetable& timetable = a.timetable;
    const std::uint32_t stops = timetable.stop_count();
    const std::size_t trips = timetable.trip_count();
    bool ok = timetable_fits_feed(timetable, a.feed, a.services) && footpaths_fit(a.transfers, stops);
    if (a.ultra_transfers) ok = ok && footpaths_fit(*a.ultra_transfers, stops);
    if (a.mcultra_transfers) ok = ok && footpaths_fit(*a.mcultra_transfers, stops);
    // Factors are kept one per trip, so the list must be exactly as long as the timetable has
    // trips.
    if (a.mcultra_factors) ok = ok && a.mcultra_factors->size() == trips;
    if (a.mctbtr_transfers) ok = ok && a.mctbtr_transfers->factors.size() == trips;
    if (a.geometry) ok = ok && trip_geometry_fits(*a.geometry, timetable);
    if (a.leg_geometry) ok = ok && leg_geometry_fits(*a.leg_geometry, timetable);
    if (a.mode_transfers)
        ok = ok && footpaths_fit(a.mode_transfers->transfers, stops) && side_columns_fit(*a.mode_transfers) &&
             rental_tokens_fit(a.mode_transfers->tokens, stops);
    if (a.carriage_transfers)
        ok = ok && footpaths_fit(a.carriage_transfers->transfers, stops) && side_columns_fit(*a.carriage_transfers);
    // All failures end in the same error, so the message does not tell which part disagreed.
    if (!ok) throw corrupted(path, "record consistency");
}

}  // namespace tarnio::artifact
