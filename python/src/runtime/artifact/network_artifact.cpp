/*
 * Turns a network into the two sections of its artifact, writes them, and computes digests that
 * identify the network. Street graphs are encoded first, because the record must carry the metas
 * that describe the resulting bytes. The record is then built as a set of pointers into the
 * network and those metas, so both must stay alive until it is encoded. Saving hands the two byte
 * sections to the container writer, while the content digest feeds the same material to a hash.
 * The checksum prefers hashing the source file and falls back to the content digest.
 */
#include "runtime/artifact/network_artifact.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "runtime/artifact/container.h"
#include "runtime/artifact/file_io.h"
#include "runtime/cancellation.h"
#include "runtime/log.h"
#include "runtime/phase_timer.h"

namespace tarnio::artifact {

// The view refers to the network's own graph, so the network must stay alive and unchanged while
// the view is in use.
std::optional<StreetArraysView> walking_view(const network::TransportNetwork& net) {
    if (!net.streets) return std::nullopt;
    return StreetArraysView::of(*net.streets);
}

std::optional<StreetArraysView> multimodal_view(const network::TransportNetwork& net) {
    if (!net.multimodal) return std::nullopt;
    return StreetArraysView::of(*net.multimodal);
}

// Each graph is encoded as a block whose descriptor offsets count from its own start, and the
// blocks are then joined in one buffer. Elevation travels with the multimodal meta; the walking
// meta gets none.
StreetSections encode_street_sections(const network::TransportNetwork& net, const StreetArraysView* walking,
                                      const StreetArraysView* multimodal) {
    StreetSections out;
    if (walking != nullptr) {
        auto [descriptors, bytes] = encode_streets(*walking);
        out.bytes = std::move(bytes);
        out.walking = StreetsMeta{walking->vertex_count, {walking->links.begin(), walking->links.end()},
                                  std::move(descriptors), std::nullopt};
    }
    // Zero padding aligns the second block: a walking block of 13 bytes gets three zeros, so the
    // multimodal block starts at 16. Without a walking graph the buffer is empty and the block
    // starts at 0.
    if (multimodal != nullptr) {
        while (out.bytes.size() % 8 != 0) out.bytes.push_back(0);
        const std::uint64_t start = out.bytes.size();
        auto [descriptors, bytes] = encode_streets(*multimodal);
        // Offsets in the finished meta count from the start of the section, so with a start of 16
        // a descriptor at 8 moves to 24. The loader takes the first of these offsets as the start
        // of the multimodal block.
        for (auto& d : descriptors) d.offset += start;
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        out.multimodal = StreetsMeta{multimodal->vertex_count, {multimodal->links.begin(), multimodal->links.end()},
                                     std::move(descriptors), net.elevation};
    }
    return out;
}

namespace {

// The result points into the optional passed in, so that optional must outlive the pointer and
// must not be reassigned meanwhile.
template <class T>
const T* pointer_to(const std::optional<T>& value) {
    return value ? &*value : nullptr;
}

}  // namespace

// Mostly borrows: apart from small values such as windows and budgets, and the sorted tokens, the
// fields are pointers into the network or the two metas. The metas are passed in because they
// exist only after the street graphs have been encoded.
ArtifactRef artifact_ref(const network::TransportNetwork& net, const StreetsMeta* walking,
                         const StreetsMeta* multimodal) {
    ArtifactRef r;
    r.feed = &net.feed();
    r.timetable = &net.timetable();
    r.services = &net.build().calendar;
    r.transfers = &net.transfers;
    r.geometry = pointer_to(net.geometry);
    r.leg_geometry = pointer_to(net.leg_geometry);
    r.streets = walking;
    r.ultra_transfers = pointer_to(net.ultra_transfers);
    r.ultra_window = net.ultra_window;
    r.mcultra_transfers = pointer_to(net.mcultra_transfers);
    r.mcultra_window = net.mcultra_window;
    r.mcultra_factors = pointer_to(net.mcultra_factors);
    // The hierarchy belongs to the walking graph and not to the network, so both the graph and its
    // hierarchy must be present before the address is taken.
    r.walking_hierarchy = net.streets && net.streets->hierarchy() ? &*net.streets->hierarchy() : nullptr;
    // Date and set are set together, so either both pointers are filled or neither is assigned
    // here.
    if (net.tbtr_time_transfers) {
        r.tbtr_date = &net.tbtr_time_transfers->date;
        r.tbtr_set = &net.tbtr_time_transfers->set;
    }
    r.mctbtr_transfers = pointer_to(net.mctbtr_transfers);
    r.multimodal = multimodal;
    r.multimodal_modes = pointer_to(net.multimodal_modes);
    if (net.mode_transfers) {
        const auto& m = *net.mode_transfers;
        // Tokens go out as a sorted list instead of the network's own container; rebuilt fills
        // that container again from the pairs.
        r.mode_transfers = PersistedModeTransfersRef{&m.mode, m.budget, &m.transfers, sorted_tokens(m.tokens),
                                                     &m.edge_values, &m.edge_marks};
    }
    if (net.carriage_transfers) {
        const auto& c = *net.carriage_transfers;
        // The initialisers are positional, and edge_marks comes before edge_values here, the
        // reverse of the mode transfers above. Keep the order in step with the struct.
        r.carriage_transfers = PersistedCarriageRef{&c.mode, c.budget, &c.transfers, &c.edge_marks, &c.edge_values};
    }
    return r;
}

std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> encode_artifact(const network::TransportNetwork& net,
                                                                               const StreetArraysView* walking,
                                                                               const StreetArraysView* multimodal) {
    // Kept in a local because the record points at its metas while it is encoded; the move in the
    // return statement takes the bytes and leaves the metas in place.
    StreetSections sections = encode_street_sections(net, walking, multimodal);
    const ArtifactRef record = artifact_ref(net, pointer_to(sections.walking), pointer_to(sections.multimodal));
    return {encode_record_bytes(record), std::move(sections.bytes)};
}

// Both sections are complete in memory before the path is used, so a failure during encoding
// leaves an existing file at the destination untouched.
void save_network(const network::TransportNetwork& net, const std::string& path) {
    const auto walking = walking_view(net);
    const auto multimodal = multimodal_view(net);
    const auto encoding = log::PhaseTimer::start(log::ARTIFACT, "artifact.save.encode", "encoding the artifact payload",
                                                 "encoded the artifact payload");
    auto [record, streets] = encode_artifact(net, pointer_to(walking), pointer_to(multimodal));
    // Ends the timed phase here, so that writing the file does not count as encoding.
    encoding.finish();
    write_container(path, NETWORK_MAGIC, NETWORK_FORMAT, record, streets);
}

// Finishes the writer, so the caller must have fed it everything beforehand. Two digits per byte
// keep leading zeros: the value 10 becomes "0a", and 32 bytes make 64 characters.
std::string hex_digest(codec::HashWriter& digest) {
    const codec::HashWriter::Digest bytes = digest.finish();
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

// The order and width of these writes define the digest, so changing any of them changes the
// result for an unchanged network. The record goes through the encoder straight into the hash,
// without a buffer of its own.
std::string sections_digest(std::string_view magic, std::uint32_t format,
                            const std::function<void(codec::Encoder&)>& encode_record,
                            std::span<const std::uint8_t> streets) {
    codec::HashWriter digest;
    codec::Encoder out(digest);
    out.write_bytes({reinterpret_cast<const std::uint8_t*>(magic.data()), magic.size()});
    out.write_u32(format);
    encode_record(out);
    static constexpr std::uint8_t SEPARATOR[] = {0x00, 'S', 'T', 'R', 'E', 'E', 'T', 'S'};
    out.write_bytes(SEPARATOR);
    // The length goes in ahead of the bytes, so an empty section still contributes its zero
    // length.
    out.write_u64(streets.size());
    // Hundreds of megabytes of streets take a while to hash: stoppable
    // between pieces.
    in_pieces(streets, workers::current_cancellation(),
              [&out](std::span<const std::uint8_t> piece) { out.write_bytes(piece); });
    return hex_digest(digest);
}

// The street sections are built in memory as for a save, while the record is streamed into the
// hash. The sections must outlive the lambda's use of the record, which points at their metas.
std::string content_digest(const network::TransportNetwork& net, const StreetArraysView* walking,
                           const StreetArraysView* multimodal) {
    const StreetSections sections = encode_street_sections(net, walking, multimodal);
    const ArtifactRef record = artifact_ref(net, pointer_to(sections.walking), pointer_to(sections.multimodal));
    return sections_digest(NETWORK_MAGIC, NETWORK_FORMAT, [&](codec::Encoder& out) { encode_record(out, record); },
                           sections.bytes);
}

namespace {

// Adds the bytes of a chunk that lie in [offset, offset + length) to a CRC.
std::uint32_t crc_of_range(std::uint32_t crc, std::span<const std::uint8_t> chunk, std::uint64_t position,
                           std::uint64_t offset, std::uint64_t length) {
    // Intersects the chunk with the range, both in file positions. A chunk of 4096 bytes at
    // position 4096 and a range at 5000 of length 10000 give 5000 to 8192, which is 3192 bytes
    // from index 904 of the chunk.
    const std::uint64_t begin = std::max(position, offset);
    const std::uint64_t end = std::min(position + chunk.size(), offset + length);
    // No overlap leaves the CRC as it was, and returning here keeps the unsigned subtractions
    // below from wrapping.
    if (begin >= end) return crc;
    return crc32_update(crc, chunk.subspan(begin - position, end - begin));
}

// Tries the network kind first, then the street kind, since the source may be either. A ValueError
// from one attempt means only that this kind does not match.
std::optional<SectionEntries> header_of(const std::string& path, std::span<const std::uint8_t> head,
                                        std::uint64_t size) {
    try {
        return parse_header(path, head, size, NETWORK_MAGIC, NETWORK_FORMAT);
    } catch (const ValueError&) {
    }
    try {
        return parse_header(path, head, size, STREET_MAGIC, STREET_FORMAT);
    } catch (const ValueError&) {
    }
    return std::nullopt;
}

}  // namespace

// Compares the CRCs stored in the header first, then hashes the file and recomputes both section
// CRCs in a single pass. A ValueError on the way becomes an empty result, which sends
// network_checksum to the content digest.
std::optional<std::string> file_digest(const std::string& path, std::uint32_t record_crc, std::uint32_t streets_crc) {
    try {
        const FileDescriptor fd = open_for_reading(path);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return std::nullopt;
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // A file shorter than 4096 bytes is read whole, so read_exact fails only if the file
        // shrank after fstat.
        std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(size, 4096));
        if (!read_exact(fd.get(), chunk)) return std::nullopt;
        const auto entries = header_of(path, chunk, size);
        // Rejects a replaced file from its header, before the cost of hashing the rest.
        if (!entries || entries->record_crc != record_crc || entries->streets_crc != streets_crc) return std::nullopt;
        codec::HashWriter digest;
        static constexpr std::uint8_t PREFIX[] = {'F', 'I', 'L', 'E', 0};
        digest.write_all(PREFIX);
        std::uint32_t record_running = 0;
        std::uint32_t streets_running = 0;
        std::uint64_t position = 0;
        const auto feed = [&](std::span<const std::uint8_t> bytes) {
            // The position must advance last, because both CRC calls need the file position of the
            // first byte of this piece. Pieces must arrive in file order without gaps.
            digest.write_all(bytes);
            record_running = crc_of_range(record_running, bytes, position, entries->record_offset, entries->record_length);
            streets_running =
                crc_of_range(streets_running, bytes, position, entries->streets_offset, entries->streets_length);
            position += bytes.size();
        };
        // The head has already been read from the descriptor and the loop continues after it, so
        // it is fed first, before the resize reuses the buffer for pieces of 1 MiB.
        feed(chunk);
        chunk.resize(std::size_t{1} << 20);
        const std::atomic<bool>* cancel = workers::current_cancellation();
        for (;;) {
            stop_if_raised(cancel);  // a file of hundreds of megabytes takes a while to hash
            const std::size_t n = read_some(fd.get(), chunk);
            if (n == 0) break;
            feed(std::span(chunk.data(), n));
        }
        // The header only states the CRCs; this compares the bytes actually read, so sections
        // altered under an unchanged header are refused.
        if (record_running != record_crc || streets_running != streets_crc) return std::nullopt;
        return hex_digest(digest);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// The two routes hash different input, so the same network can get another checksum once its
// source file is gone or changed.
std::string network_checksum(const network::TransportNetwork& net) {
    if (net.source) {
        if (auto digest = file_digest(net.source->path, net.source->network_checksum, net.source->streets_checksum))
            return *std::move(digest);
    }
    const auto walking = walking_view(net);
    const auto multimodal = multimodal_view(net);
    return content_digest(net, pointer_to(walking), pointer_to(multimodal));
}

}  // namespace tarnio::artifact
