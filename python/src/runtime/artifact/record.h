#pragma once
// The network record: the nineteen persisted fields of a TransportNetwork
// in the record encoding, with the descriptions of the two street graphs
// whose arrays lie in the STREETS section.
//
// `ArtifactRef` borrows a network's data and is what every writer walks:
// one field walker feeds the size pass, the byte buffer and the digest, so
// all three see the same bytes. `Artifact` owns what a decode produced. The
// record is canonical: equal networks encode to equal bytes in any process
// (calendar rows in row order, rental tokens sorted by their stop pair).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ch/hierarchy.h"
#include "codec/codec.h"
#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "mode_transfers/rental_token.h"
#include "model/feed.h"
#include "routers/tbtr/cached_sets.h"
#include "service/service_calendar.h"
#include "streets/array_kinds.h"
#include "streets/elevation_meta.h"
#include "streets/street_types.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::artifact {

using graph::ElementType;
using Window = std::pair<std::uint32_t, std::uint32_t>;

// Bytes per element of each element type.
std::uint64_t element_size(ElementType element) noexcept;

// One array of the STREETS section: its kind (0 to 21), element type,
// element count and byte offset from the start of the section.
struct ArrayDescriptor {
    std::uint32_t kind = 0;
    ElementType element = ElementType::U8;
    std::uint64_t count = 0;
    std::uint64_t offset = 0;

    std::uint64_t byte_length() const noexcept { return count * element_size(element); }
    void encode(codec::Encoder& out) const;
    static ArrayDescriptor decode(codec::Decoder& in);
    friend bool operator==(const ArrayDescriptor&, const ArrayDescriptor&) = default;
};

void encode_stored_link(codec::Encoder& out, const graph::StoredLink& link);
graph::StoredLink decode_stored_link(codec::Decoder& in);
void encode_elevation_meta(codec::Encoder& out, const streets::ElevationMeta& meta);
streets::ElevationMeta decode_elevation_meta(codec::Decoder& in);
void encode_hierarchy(codec::Encoder& out, const ch::ContractionHierarchy& hierarchy);
ch::ContractionHierarchy decode_hierarchy(codec::Decoder& in);

// The description of one street graph.
struct StreetsMeta {
    std::uint32_t vertex_count = 0;
    std::vector<graph::StoredLink> links;
    std::vector<ArrayDescriptor> descriptors;
    std::optional<streets::ElevationMeta> elevation;

    void encode(codec::Encoder& out) const;
    static StreetsMeta decode(codec::Decoder& in);
    friend bool operator==(const StreetsMeta&, const StreetsMeta&) = default;
};

using TokenEntry = std::pair<mode_transfers::EdgeKey, mode_transfers::RentalToken>;

struct PersistedModeTransfers {
    std::string mode;
    double budget = 0.0;
    Transfers transfers;
    std::vector<TokenEntry> tokens;  // as stored
    std::vector<double> edge_values;
    std::vector<bool> edge_marks;

    static void encode_tokens(codec::Encoder& out, std::span<const TokenEntry> tokens);
    static std::vector<TokenEntry> decode_tokens(codec::Decoder& in);
    static PersistedModeTransfers decode(codec::Decoder& in);
};

struct PersistedModeTransfersRef {
    const std::string* mode = nullptr;
    double budget = 0.0;
    const Transfers* transfers = nullptr;
    std::vector<TokenEntry> tokens;  // sorted by (from stop, to stop)
    const std::vector<double>* edge_values = nullptr;
    const std::vector<bool>* edge_marks = nullptr;

    void encode(codec::Encoder& out) const;
};

struct PersistedCarriage {
    std::string mode;
    double budget = 0.0;
    Transfers transfers;
    std::vector<bool> edge_marks;
    std::vector<double> edge_values;

    static PersistedCarriage decode(codec::Decoder& in);
};

struct PersistedCarriageRef {
    const std::string* mode = nullptr;
    double budget = 0.0;
    const Transfers* transfers = nullptr;
    const std::vector<bool>* edge_marks = nullptr;
    const std::vector<double>* edge_values = nullptr;

    void encode(codec::Encoder& out) const;
};

// The rental tokens of a map, sorted by their (from stop, to stop) key.
std::vector<TokenEntry> sorted_tokens(const mode_transfers::RentalTokens& tokens);

// A decoded record, in wire order.
struct Artifact {
    gtfs::Feed feed;
    Timetable timetable;
    gtfs::ServiceCalendar services;
    Transfers transfers;
    std::optional<geometry::TripGeometry> geometry;
    std::optional<geometry::LegGeometry> leg_geometry;
    std::optional<StreetsMeta> streets;
    std::optional<Transfers> ultra_transfers;
    std::optional<Window> ultra_window;
    std::optional<Transfers> mcultra_transfers;
    std::optional<Window> mcultra_window;
    std::optional<std::vector<double>> mcultra_factors;
    std::optional<ch::ContractionHierarchy> walking_hierarchy;
    std::optional<tbtr::TbtrTimeTransfers> tbtr_time_transfers;
    std::optional<tbtr::MctbtrTransfers> mctbtr_transfers;
    std::optional<StreetsMeta> multimodal;
    std::optional<std::vector<std::string>> multimodal_modes;
    std::optional<PersistedModeTransfers> mode_transfers;
    std::optional<PersistedCarriage> carriage_transfers;
};

// A record to write, borrowing the network's data; null pointers and empty
// optionals are absent fields.
struct ArtifactRef {
    const gtfs::Feed* feed = nullptr;
    const Timetable* timetable = nullptr;
    const gtfs::ServiceCalendar* services = nullptr;
    const Transfers* transfers = nullptr;
    const geometry::TripGeometry* geometry = nullptr;
    const geometry::LegGeometry* leg_geometry = nullptr;
    const StreetsMeta* streets = nullptr;
    const Transfers* ultra_transfers = nullptr;
    std::optional<Window> ultra_window;
    const Transfers* mcultra_transfers = nullptr;
    std::optional<Window> mcultra_window;
    const std::vector<double>* mcultra_factors = nullptr;
    const ch::ContractionHierarchy* walking_hierarchy = nullptr;
    const std::string* tbtr_date = nullptr;  // with tbtr_set: the cached TBTR set
    const tbtr::TransferSet* tbtr_set = nullptr;
    const tbtr::MctbtrTransfers* mctbtr_transfers = nullptr;
    const StreetsMeta* multimodal = nullptr;
    const std::vector<std::string>* multimodal_modes = nullptr;
    std::optional<PersistedModeTransfersRef> mode_transfers;
    std::optional<PersistedCarriageRef> carriage_transfers;
};

// Writes the nineteen fields in order into any sink.
void encode_record(codec::Encoder& out, const ArtifactRef& record);
// The record section's bytes: a size pass, then one exactly sized buffer.
std::vector<std::uint8_t> encode_record_bytes(const ArtifactRef& record);
// Reads the nineteen fields; bytes after them are ignored. Throws
// codec::DecodeError with the decoder's message.
Artifact decode_record(std::span<const std::uint8_t> bytes);
// The borrowed view of a decoded record (a re-encode gives the same bytes).
ArtifactRef artifact_ref(const Artifact& record);

// Checks that every part of a decoded record fits its timetable, so no
// later search indexes out of bounds; throws the corruption error with the
// reason "record consistency".
void check_record_consistency(std::string_view path, const Artifact& record);

}  // namespace tarnio::artifact
