#pragma once
// Saving a network: its two street graphs become the STREETS section, the
// rest the record, both written by the staged container write; and the
// network's identity digests.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "runtime/artifact/record.h"
#include "runtime/artifact/street_section.h"
#include "runtime/network/transport_network.h"

namespace tarnio::artifact {

struct StreetSections {
    std::optional<StreetsMeta> walking;
    std::optional<StreetsMeta> multimodal;
    std::vector<std::uint8_t> bytes;
};

// The walking block at 0, the multimodal block at the next multiple of 8,
// with the two metas that describe them. Null graphs are absent.
StreetSections encode_street_sections(const network::TransportNetwork& net, const StreetArraysView* walking,
                                      const StreetArraysView* multimodal);

// The record view of the network with the two metas of its street graphs.
ArtifactRef artifact_ref(const network::TransportNetwork& net, const StreetsMeta* walking,
                         const StreetsMeta* multimodal);

// (record section, STREETS section).
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> encode_artifact(const network::TransportNetwork& net,
                                                                               const StreetArraysView* walking,
                                                                               const StreetArraysView* multimodal);

// Views of the network's installed graphs, read where they lie.
std::optional<StreetArraysView> walking_view(const network::TransportNetwork& net);
std::optional<StreetArraysView> multimodal_view(const network::TransportNetwork& net);

// Encodes (timed phase "artifact.save.encode") and writes the artifact.
void save_network(const network::TransportNetwork& net, const std::string& path);

// The 64 lowercase hexadecimal digits of a finished SHA-256.
std::string hex_digest(codec::HashWriter& digest);

// SHA-256 of the magic, the format, the record (written by encode_record
// into the digest), a separator and the STREETS section's length and bytes:
// the digest of what a save of either artifact kind would write.
std::string sections_digest(std::string_view magic, std::uint32_t format,
                            const std::function<void(codec::Encoder&)>& encode_record,
                            std::span<const std::uint8_t> streets);

// The sections digest of the network: identifies it within one process.
std::string content_digest(const network::TransportNetwork& net, const StreetArraysView* walking,
                           const StreetArraysView* multimodal);

// SHA-256 of "FILE\0" and the file's bytes, when the file still carries the
// recorded section CRCs; nothing on any problem.
std::optional<std::string> file_digest(const std::string& path, std::uint32_t record_crc, std::uint32_t streets_crc);

// The file digest of the network's source when it still matches, else the
// content digest.
std::string network_checksum(const network::TransportNetwork& net);

}  // namespace tarnio::artifact
