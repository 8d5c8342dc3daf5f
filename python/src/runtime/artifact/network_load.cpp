/*
 * Loads a network artifact, from a full read or over a memory map, and turns the result into a
 * usable network. Both ways meet in one function that parses the header, checks CRCs, decodes the
 * record and then builds the street graphs; the presence of a map decides whether core arrays are
 * decoded or viewed in place. Damage found on the way is thrown as a corruption error, while a
 * file that cannot be mapped is reported as a reason, so that the policy can choose the fallback.
 * Rebuilding is a separate step that consumes the load.
 */
#include "runtime/artifact/network_load.h"

#include <fmt/format.h>

#include "runtime/artifact/container.h"
#include "runtime/artifact/street_checks.h"
#include "runtime/artifact/street_section.h"
#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "runtime/log.h"
#include "runtime/network/services.h"
#include "runtime/phase_timer.h"
#include "streets/street_error.h"

namespace tarnio::artifact {
namespace {

// How the load obtains its street graphs: decoded into owned arrays, or as
// views into the map.
struct GraphSource : MappedSection {
    bool verified = false;  // STREETS CRC checked
};

// The section holds the walking block from 0 and the multimodal block after it up to the section's
// end. For each graph the shape is validated before arrays are decoded or viewed, because the
// level starts it yields are used by the content checks.
void load_streets(std::string_view path, LoadedNetwork& out, std::span<const std::uint8_t> section,
                  const GraphSource& source) {
    const Artifact& record = out.record;
    if (record.streets && section.empty()) throw corrupted(path, "missing street section");
    const bool has_multimodal = record.multimodal.has_value();
    // The first descriptor's offset marks where the multimodal block begins. An empty descriptor
    // list gives 0 and is left to the shape validation below.
    const std::uint64_t multimodal_start =
        has_multimodal && !record.multimodal->descriptors.empty() ? record.multimodal->descriptors.front().offset : 0;
    const bool mapped = source.map != nullptr;
    if (record.streets) {
        const StreetShape shape =
            validate_street_shape(path, *record.streets, 0, section.size(), record.timetable.stop_count());
        // Checks the end of the walking block against what follows it: the multimodal block, or
        // the end of the section when there is none.
        check_block_boundary(path, shape.end, has_multimodal, multimodal_start, section.size());
        if (mapped) {
            out.walking = mapped_street_graph(path, *record.streets, section, source, shape, "street array bounds");
            // The core arrays stay in the map, so just the copied optional arrays are added. With
            // verification the whole section has already been counted, and adding them again would
            // count them twice.
            if (!source.verified) out.streets_bytes_read += optional_bytes(*record.streets);
        } else {
            auto parts = decode_streets(path, *record.streets, section, shape.level_starts);
            try {
                // The graph may still refuse parts that passed the shape check; its StreetError
                // becomes the corruption error, so callers see one kind of failure for a damaged
                // file.
                out.walking = graph::StreetNetwork::from_parts(std::move(parts));
            } catch (const graph::StreetError&) {
                throw corrupted(path, "street attributes");
            }
        }
    }
    if (has_multimodal) {
        const StreetsMeta& meta = *record.multimodal;
        const StreetShape shape = validate_street_shape(path, meta, multimodal_start, section.size(), 0);
        // This block is the last one, so bytes left over after it are treated as damage.
        if (shape.end != section.size()) throw corrupted(path, "street array bounds");
        if (mapped) {
            out.multimodal = mapped_street_graph(path, meta, section, source, shape, "multimodal street array bounds");
            check_multimodal_elevation(path, *out.multimodal, meta);
            if (!source.verified) out.streets_bytes_read += optional_bytes(meta);
        } else {
            out.multimodal = adopt_multimodal(path, decode_streets(path, meta, section, shape.level_starts), meta);
        }
    }
    // Runs whether or not there is a walking graph, passing null without one, so that a hierarchy
    // in the record is checked in that case too.
    validate_walking_hierarchy(path, record, out.walking ? &*out.walking : nullptr);
}

// The source is taken by value because its offset and verified flag are known only here, after the
// header is parsed. The file span must stay valid throughout the call.
LoadedNetwork load_from_bytes(const std::string& path, std::span<const std::uint8_t> file, GraphSource source,
                              bool verify_streets) {
    const SectionEntries e = parse_header(path, file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    const auto record_bytes = file.subspan(e.record_offset, e.record_length);
    const auto section = file.subspan(e.streets_offset, e.streets_length);
    // The CRC check comes before decoding, so the record decoder does not run on bytes that fail
    // it.
    check_section_crcs(path, file, e, verify_streets);
    // Must be set before load_streets, since mapped arrays are addressed from the start of the
    // file and not of the section.
    source.streets_file_offset = e.streets_offset;
    source.verified = verify_streets;
    LoadedNetwork out{decoded_record(path, [&] { return decode_record(record_bytes); }), std::nullopt, std::nullopt,
                      0, {}, {}};
    // Comes before the street graphs, whose validation relies on the record's timetable for the
    // stop count.
    check_record_consistency(path, out.record);
    const bool mapped = source.map != nullptr;
    // An owned load has read the whole section, and so has a verified mapped one. An unverified
    // mapped load starts at 0 and load_streets adds its optional arrays.
    out.streets_bytes_read = !mapped || verify_streets ? e.streets_length : 0;
    load_streets(path, out, section, source);
    // Keeps the two CRCs from the header, by which network_checksum later recognises whether the
    // file at this path is still the one loaded.
    out.source = network::ArtifactSource{canonical_source_path(path), e.record_crc, e.streets_crc};
    return out;
}

}  // namespace

// Descriptors are ordered with the core arrays first, so counting starts after them. A meta with
// no more than the core arrays gives 0.
std::uint64_t optional_bytes(const StreetsMeta& meta) {
    std::uint64_t bytes = 0;
    for (std::size_t i = graph::CORE_ARRAY_KINDS; i < meta.descriptors.size(); ++i)
        bytes += meta.descriptors[i].byte_length();
    return bytes;
}

// Expects a validated shape: the loop below indexes the first MAPPED_ARRAY_KINDS descriptors
// without checking how many there are.
graph::StreetNetwork mapped_street_graph(std::string_view path, const StreetsMeta& meta,
                                         std::span<const std::uint8_t> section, const MappedSection& source,
                                         const StreetShape& shape, std::string_view bounds_reason) {
    auto optional = decode_optional_street_arrays(section, meta.descriptors);
    graph::MappedParts parts;
    // The graph shares ownership of the map, which keeps the viewed bytes in place after the
    // load's own pointer is gone.
    parts.backing = source.map;
    for (std::size_t kind = 0; kind < graph::MAPPED_ARRAY_KINDS; ++kind) {
        // Converts a section offset into a file offset: with the section at 4096, an array at 64
        // lies at 4160 in the file. The count is in elements, not bytes.
        parts.arrays[kind] = {source.streets_file_offset + meta.descriptors[kind].offset, meta.descriptors[kind].count};
    }
    parts.links = meta.links;
    parts.attributes = std::move(optional.attributes);
    parts.car = std::move(optional.car);
    parts.elevations = std::move(optional.elevations);
    // Declared outside the try block so that bounds_reason covers just the forming of the graph;
    // the content checks below report their own reasons.
    std::optional<graph::StreetNetwork> graph;
    try {
        graph = graph::StreetNetwork::from_mapped(std::move(parts));
    } catch (const graph::StreetError&) {
        throw corrupted(path, bounds_reason);
    }
    // The same content checks as an owned decode, over the views in place.
    check_street_content(path, StreetArraysView::of(*graph), shape.level_starts);
    return std::move(*graph);
}

// The empty source has no map, which selects decoding into owned arrays. That is required here,
// because the file buffer is freed on return.
LoadedNetwork load_owned(const std::string& path, bool verify_streets) {
    const std::vector<std::uint8_t> file = read_artifact_file(path, NETWORK_MAGIC, NETWORK_FORMAT);
    return load_from_bytes(path, file, GraphSource{}, verify_streets);
}

std::variant<LoadedNetwork, std::string> load_mapped(const std::string& path, bool verify_streets) {
    auto mapping = map_artifact(path);
    // Being unmappable is returned and not thrown, so load_by_policy can fall back under "auto".
    // Corruption found later is thrown and does not lead to a second, owned attempt.
    if (auto* reason = std::get_if<std::string>(&mapping)) return std::move(*reason);
    auto map = std::get<std::shared_ptr<const MappedArtifact>>(std::move(mapping));
    const auto file = map->data();
    // Taken before the shared pointer is moved into the source. Being weak, it lets the network
    // observe the mapping without keeping it alive; the street graphs do that.
    const std::weak_ptr<const network::MappedFile> mapped_file = map;
    LoadedNetwork loaded = load_from_bytes(path, file, GraphSource{{std::move(map), 0}, false}, verify_streets);
    loaded.mapped_file = mapped_file;
    return loaded;
}

// With verify unset, the mapped load skips the STREETS CRC and the owned load checks it, so the
// fallback under "auto" can be stricter than the attempt before it.
LoadedNetwork load_network(const std::string& path, MapPolicy policy, std::optional<bool> verify) {
    const auto decoding = log::PhaseTimer::start(log::ARTIFACT, "artifact.load.decode", "decoding the artifact payload",
                                                 "decoded the artifact payload");
    LoadedNetwork loaded = load_by_policy(
        path, policy, verify, [&](bool verify_streets) { return load_mapped(path, verify_streets); },
        [&](bool verify_streets) { return load_owned(path, verify_streets); });
    decoding.finish();
    return loaded;
}

// Works on a rebuilt network and not on the record, because the active services and the day view
// are derived from the network. Call it after rebuilt.
void check_cached_sets(std::string_view path, const network::TransportNetwork& net) {
    const auto fits = [&](const std::string& date, const tbtr::TransferSet& set) {
        std::vector<bool> today;
        std::vector<bool> previous;
        try {
            today = network::active_services(net, date);
            previous = network::active_services_previous(net, date);
        } catch (const ValueError&) {
            return true;
        }
        // The view needs the services of the date and of the day before; the set is then measured
        // against the slot table made from that view.
        const tbtr::DayView view = tbtr::DayView::for_date(net.timetable(), today, previous);
        return set.fits(tbtr::SlotTable(view, net.timetable()));
    };
    // A set that is absent counts as fitting, so a network without cached sets passes.
    const bool ok = (!net.tbtr_time_transfers || fits(net.tbtr_time_transfers->date, net.tbtr_time_transfers->set)) &&
                    (!net.mctbtr_transfers || fits(net.mctbtr_transfers->date, net.mctbtr_transfers->set));
    if (!ok) throw corrupted(path, "record consistency");
}

// Consumes the load: fields are moved out piece by piece, so the order matters wherever one step
// still needs a part that a later step moves away.
network::TransportNetwork rebuilt(LoadedNetwork loaded) {
    const auto rebuilding = log::PhaseTimer::start(log::ARTIFACT, "artifact.load.rebuild",
                                                   "rebuilding the derived structures", "rebuilt the derived structures");
    Artifact& a = loaded.record;
    network::TransportNetwork net(std::move(a.feed),
                                  gtfs::TimetableBuild{std::move(a.timetable), std::move(a.services), {}, {}});
    if (a.carriage_transfers) {
        auto& c = *a.carriage_transfers;
        net.carriage_transfers = mode_transfers::CarriageTransferSet{std::move(c.mode), c.budget, std::move(c.transfers),
                                                                     std::move(c.edge_values), std::move(c.edge_marks)};
    }
    if (a.mode_transfers) {
        auto& m = *a.mode_transfers;
        mode_transfers::RentalTokens tokens;
        // Refills the token container from the saved list; if a key occurred twice, the later
        // entry would win.
        for (const auto& [key, token] : m.tokens) tokens[key] = token;
        net.mode_transfers = mode_transfers::ModeTransferSet{std::move(m.mode), m.budget, std::move(m.transfers),
                                                             std::move(tokens), std::move(m.edge_values),
                                                             std::move(m.edge_marks)};
    }
    // Elevation is saved inside the multimodal meta but belongs to the network itself, the reverse
    // of what encode_street_sections does.
    if (a.multimodal) net.elevation = std::move(a.multimodal->elevation);
    // Must run before loaded.walking is moved into the network below. A hierarchy is installed
    // only when there is a walking graph to hold it.
    if (loaded.walking && a.walking_hierarchy) loaded.walking->install_hierarchy_from(std::move(*a.walking_hierarchy));
    net.source = std::move(loaded.source);
    net.mapped_file = std::move(loaded.mapped_file);
    net.transfers = std::move(a.transfers);
    net.ultra_transfers = std::move(a.ultra_transfers);
    net.mcultra_transfers = std::move(a.mcultra_transfers);
    // The record keeps no flags: both sets hold shortcuts.
    if (net.ultra_transfers) net.ultra_transfers->set_walks_between_rides(true);
    if (net.mcultra_transfers) net.mcultra_transfers->set_walks_between_rides(true);
    net.mcultra_factors = std::move(a.mcultra_factors);
    if (a.tbtr_time_transfers)
        net.tbtr_time_transfers = network::CachedTbtrSet{std::move(a.tbtr_time_transfers->date),
                                                         std::move(a.tbtr_time_transfers->set)};
    net.mctbtr_transfers = std::move(a.mctbtr_transfers);
    net.geometry = std::move(a.geometry);
    net.leg_geometry = std::move(a.leg_geometry);
    net.streets = std::move(loaded.walking);
    net.multimodal = std::move(loaded.multimodal);
    net.multimodal_modes = std::move(a.multimodal_modes);
    net.ultra_window = a.ultra_window;
    net.mcultra_window = a.mcultra_window;
    net.streets_bytes_read = loaded.streets_bytes_read;
    rebuilding.finish();
    return net;
}

// The match is exact and case-sensitive, so "Auto" or an empty word is refused, with the word
// quoted in the error.
MapPolicy map_policy(const std::string& mmap) {
    if (mmap == "off") return MapPolicy::Off;
    if (mmap == "auto") return MapPolicy::Auto;
    if (mmap == "require") return MapPolicy::Require;
    throw ValueError("mmap must be 'off', 'auto', or 'require', not '" + mmap + "'");
}

}  // namespace tarnio::artifact
