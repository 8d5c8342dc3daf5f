/*
 * Writes a street network to a container file of two sections, the metadata record and the street
 * arrays, and reads it back. Both loaders parse the header, check the CRCs, decode the record and
 * check the array shape before a graph is made. The owned load then decodes the arrays out of a
 * file buffer, while the mapped load builds its graph over the mapping. Each finishes by checking
 * the elevation metadata against the graph. The checksum uses the same encoding as a save, so both
 * must change together.
 */
#include "runtime/streets/street_artifact.h"

#include <utility>
#include <vector>

#include "codec/codec.h"
#include "runtime/artifact/container.h"
#include "runtime/artifact/network_artifact.h"
#include "runtime/artifact/street_checks.h"
#include "runtime/artifact/street_section.h"
#include "streets/street_error.h"
#include "support/errors.h"

namespace tarnio::streets {
namespace {

using artifact::corrupted;

constexpr std::string_view ELEVATION_REASON = "elevation metadata";
constexpr std::string_view BOUNDS_REASON = "street array bounds";

// The two sections a save writes, encoded straight from the graph's arrays.
struct EncodedStreets {
    artifact::StreetsMeta meta;
    std::vector<std::uint8_t> streets;
};

// The links travel in the record rather than in the section bytes, so the two results are only
// complete as a pair.
EncodedStreets encoded(const StreetNetwork& net) {
    const auto view = artifact::StreetArraysView::of(net.graph);
    auto [descriptors, bytes] = artifact::encode_streets(view);
    return {artifact::StreetsMeta{view.vertex_count, {view.links.begin(), view.links.end()}, std::move(descriptors),
                                  net.elevation},
            std::move(bytes)};
}

// The record section, allocated once at its exact encoded size.
std::vector<std::uint8_t> record_bytes(const artifact::StreetsMeta& meta) {
    // The record is encoded twice, first into a counter and then into a buffer reserved at that
    // size. Both passes must therefore encode the same fields.
    codec::SizeCounter size;
    {
        codec::Encoder out(size);
        meta.encode(out);
    }
    codec::ByteBuffer buffer;
    buffer.reserve(size.size());
    {
        codec::Encoder out(buffer);
        meta.encode(out);
    }
    return std::move(buffer).take();
}

struct ParsedStreets {
    artifact::StreetsMeta meta;
    artifact::SectionEntries entries;
};

ParsedStreets parse_street_meta(const std::string& path, std::span<const std::uint8_t> file, bool verify_streets) {
    const artifact::SectionEntries e =
        artifact::parse_header(path, file, file.size(), artifact::STREET_MAGIC, artifact::STREET_FORMAT);
    const auto record = file.subspan(e.record_offset, e.record_length);
    // Runs before the record is decoded, so damage the CRCs detect is reported before any field is
    // interpreted.
    artifact::check_section_crcs(path, file, e, verify_streets);
    artifact::StreetsMeta meta = artifact::decoded_record(path, [&] {
        codec::Decoder in(record);
        return artifact::StreetsMeta::decode(in);
    });
    // An artifact of this kind must carry streets, so a zero length is an error and not an empty
    // network.
    if (e.streets_length == 0) throw corrupted(path, "missing street section");
    return {std::move(meta), e};
}

artifact::StreetShape checked_shape(const std::string& path, const artifact::StreetsMeta& meta,
                                    std::uint64_t streets_length) {
    artifact::StreetShape shape = artifact::validate_street_shape(path, meta, 0, streets_length, 0);
    // The arrays must fill the section exactly. If they end at byte 960 of a 1000-byte section,
    // the file is rejected.
    if (shape.end != streets_length) throw corrupted(path, BOUNDS_REASON);
    return shape;
}

network::ArtifactSource source_of(const std::string& path, const artifact::SectionEntries& e) {
    return {artifact::canonical_source_path(path), e.record_crc, e.streets_crc};
}

}  // namespace

void save_street(const StreetNetwork& net, const std::string& path) {
    const EncodedStreets sections = encoded(net);
    artifact::write_container(path, artifact::STREET_MAGIC, artifact::STREET_FORMAT, record_bytes(sections.meta),
                              sections.streets);
}

LoadedStreets load_street_owned(const std::string& path, bool verify_streets) {
    const std::vector<std::uint8_t> file = artifact::read_artifact_file(path, artifact::STREET_MAGIC, artifact::STREET_FORMAT);
    ParsedStreets parsed = parse_street_meta(path, file, verify_streets);
    // Refers to the entries, not to the record, so it stays valid after `parsed.meta` is moved
    // from below.
    const artifact::SectionEntries& e = parsed.entries;
    const auto section = std::span(file).subspan(e.streets_offset, e.streets_length);
    const artifact::StreetShape shape = checked_shape(path, parsed.meta, e.streets_length);
    // The elevation and the fields for the later pairing check are copied here because
    // decode_streets takes the record by move. The links are left empty in this copy to spare
    // duplicating them.
    std::optional<ElevationMeta> elevation = parsed.meta.elevation;
    const artifact::StreetsMeta described{parsed.meta.vertex_count, {}, parsed.meta.descriptors, elevation};
    graph::StreetNetworkParts parts = artifact::decode_streets(path, std::move(parsed.meta), section, shape.level_starts);
    std::optional<graph::StreetNetwork> graph;
    // Rewrites the graph's own error as the corruption error, which names the path, so callers see
    // one kind of failure for a bad file.
    try {
        graph = graph::StreetNetwork::from_parts(std::move(parts));
    } catch (const graph::StreetError&) {
        throw corrupted(path, "street attributes");
    }
    artifact::check_elevation_pairing(path, *graph, described, ELEVATION_REASON);
    return {std::move(*graph), e.streets_length, std::move(elevation), source_of(path, e), {}};
}

std::variant<LoadedStreets, std::string> load_street_mapped(const std::string& path, bool verify_streets) {
    auto mapping = artifact::map_artifact(path);
    // A file that cannot be mapped is an ordinary result, which lets the caller choose another way
    // to load. Corruption found later is thrown instead.
    if (auto* reason = std::get_if<std::string>(&mapping)) return std::move(*reason);
    auto map = std::get<std::shared_ptr<const artifact::MappedArtifact>>(std::move(mapping));
    const auto file = map->data();
    // Taken before `map` is moved into the section below. Being weak, it lets the holder observe
    // the mapping without keeping it alive.
    const std::weak_ptr<const network::MappedFile> mapped_file = map;
    const ParsedStreets parsed = parse_street_meta(path, file, verify_streets);
    const artifact::SectionEntries& e = parsed.entries;
    const auto section = file.subspan(e.streets_offset, e.streets_length);
    const artifact::StreetShape shape = checked_shape(path, parsed.meta, e.streets_length);
    // A verified load has read the whole section for its CRC; otherwise only the optional arrays'
    // bytes are counted.
    const std::uint64_t bytes_read = verify_streets ? e.streets_length : artifact::optional_bytes(parsed.meta);
    graph::StreetNetwork graph = artifact::mapped_street_graph(
        path, parsed.meta, section, artifact::MappedSection{std::move(map), e.streets_offset}, shape, BOUNDS_REASON);
    artifact::check_elevation_pairing(path, graph, parsed.meta, ELEVATION_REASON);
    return LoadedStreets{std::move(graph), bytes_read, parsed.meta.elevation, source_of(path, e), mapped_file};
}

// Both loaders are passed as callables, so the policy decides which one runs and with what verify
// flag.
LoadedStreets load_street(const std::string& path, artifact::MapPolicy policy, std::optional<bool> verify) {
    return artifact::load_by_policy(
        path, policy, verify, [&](bool verify_streets) { return load_street_mapped(path, verify_streets); },
        [&](bool verify_streets) { return load_street_owned(path, verify_streets); });
}

std::string street_checksum(const StreetNetwork& net) {
    // Hashing the source file avoids encoding the graph again. When no digest comes back, control
    // falls through to the encoding below.
    if (net.source) {
        if (auto digest = artifact::file_digest(net.source->path, net.source->network_checksum,
                                                net.source->streets_checksum))
            return *std::move(digest);
    }
    // The record is streamed into the digest by a callback, while the street bytes are already in
    // memory.
    const EncodedStreets sections = encoded(net);
    return artifact::sections_digest(artifact::STREET_MAGIC, artifact::STREET_FORMAT,
                                     [&](codec::Encoder& out) { sections.meta.encode(out); }, sections.streets);
}

}  // namespace tarnio::streets
