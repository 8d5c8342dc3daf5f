/*
 * Saves networks to scratch files and loads them back under the mapping policies and verification
 * settings, checking both that good files round-trip and that damaged ones fail with an exact
 * reason. Damage is made in two ways: raw byte flips, which a checksum can catch, and edits
 * followed by recomputed checksums, which leave the detection to the structural and content
 * checks. Helpers decode the record to find an array through its descriptor, change it and write a
 * new file. The environment variable that disables mapping is process-wide, so tests that depend
 * on it clear it first and the one that sets it clears it again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "artifact_files.h"
#include "full_network.h"
#include "runtime/artifact/container.h"
#include "runtime/artifact/network_artifact.h"
#include "runtime/artifact/network_load.h"
#include "support/cancellation.h"

namespace tarnio::artifact {
namespace {

using testing::message_of;

using testing::ScratchDir;
using testing::fix_crcs;
using testing::read_file;
using testing::write_file;

// Builds the whole expected message, so the tests pin the path, the reason and the advice and not
// just a fragment.
std::string c(const std::string& path, const std::string& reason) {
    return "'" + path + "' is corrupted (" + reason + "); rebuild the network from its inputs and save it again";
}

// Runs the full load path: load_network reads or maps the file, rebuilt turns the result into a
// network, and check_cached_sets then judges the cached sets against that network. A damaged file
// may be refused at any of these steps, and the tests see a single error either way.
network::TransportNetwork load(const std::string& path, MapPolicy policy, std::optional<bool> verify = std::nullopt) {
    network::TransportNetwork net = rebuilt(load_network(path, policy, verify));
    check_cached_sets(path, net);
    return net;
}

// Compares the graphs through their exported parts, so an owned graph and a mapped one can be
// compared alike. Only the presence of elevations is compared here, and == takes -0.0 for 0.0;
// exact values are covered by the byte comparison of the file saved again.
void expect_same_graph(const graph::StreetNetwork& a, const graph::StreetNetwork& b) {
    const auto pa = a.to_parts();
    const auto pb = b.to_parts();
    EXPECT_EQ(pa.adjacency_offsets, pb.adjacency_offsets);
    EXPECT_EQ(pa.slot_meters, pb.slot_meters);
    EXPECT_EQ(pa.index_payload, pb.index_payload);
    EXPECT_EQ(pa.links, pb.links);
    EXPECT_EQ(pa.attributes, pb.attributes);
    EXPECT_EQ(pa.car, pb.car);
    EXPECT_EQ(pa.elevations.has_value(), pb.elevations.has_value());
    EXPECT_EQ(a.hierarchy(), b.hierarchy());
}

TEST(ArtifactLoad, FullNetworkUnderEveryMapPolicyAndVerify) {
    ::unsetenv("DIRARU_ZADAVID_OVUD");
    ScratchDir dir;
    const auto net = testing::full_network();
    save_network(net, dir.file("n"));
    const auto original = read_file(dir.file("n"));
    const auto entries = parse_header("n", original, original.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    for (const MapPolicy policy : {MapPolicy::Off, MapPolicy::Auto, MapPolicy::Require}) {
        // An empty optional leaves the choice to the policy: an owned load then verifies the
        // street section, while a mapped one does not.
        for (const std::optional<bool> verify : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
            const auto loaded = load(dir.file("n"), policy, verify);
            ASSERT_TRUE(loaded.streets && loaded.multimodal);
            expect_same_graph(*loaded.streets, *net.streets);
            expect_same_graph(*loaded.multimodal, *net.multimodal);
            const bool mapped = policy != MapPolicy::Off;
            EXPECT_EQ(loaded.streets->is_mapped(), mapped);
            EXPECT_TRUE(loaded.streets->stop_links().buckets.has_value());
            EXPECT_EQ(loaded.elevation, net.elevation);
            EXPECT_EQ(loaded.mode_transfers->tokens.size(), 3u);
            EXPECT_EQ(loaded.source->network_checksum, entries.record_crc);
            const std::uint64_t optional_bytes = mapped && verify != true ? 1 : 0;
            // Only a mapped load without verification can leave part of the street section unread.
            // Verifying has to pass over all of it for the checksum, and an owned load reads all
            // of it even when verify is false.
            if (mapped && verify != true) {
                EXPECT_LT(loaded.streets_bytes_read, entries.streets_length);
                EXPECT_GT(loaded.streets_bytes_read, 0u * optional_bytes);
            } else {
                EXPECT_EQ(loaded.streets_bytes_read, entries.streets_length);
            }
            // Saving the loaded network again writes the same bytes.
            save_network(loaded, dir.file("again"));
            EXPECT_EQ(read_file(dir.file("again")), original);
            // The second save went to another file, so the one this network came from is unchanged
            // and its identity is still that file's digest.
            EXPECT_EQ(network_checksum(loaded), *file_digest(dir.file("n"), entries.record_crc, entries.streets_crc));
        }
    }
}

TEST(ArtifactLoad, MappedNetworkSurvivesAnotherSaveOverItsFile) {
    ScratchDir dir;
    const auto net = testing::full_network();
    save_network(net, dir.file("n"));
    const auto loaded = load(dir.file("n"), MapPolicy::Require);
    // Copies the arrays out before the file is replaced, as a reference that no longer depends on
    // the mapping.
    const auto before = loaded.streets->to_parts();
    // The new network has no streets, so its file is much shorter. If the save rewrote the mapped
    // file in place, the mapped arrays would change or lose the pages behind them.
    save_network(network::testing::two_feed_network(), dir.file("n"));
    EXPECT_EQ(loaded.streets->to_parts().slot_meters, before.slot_meters);
    // The identity moves to the content digest once the file changed.
    const auto walking = walking_view(loaded);
    // The views are kept in named variables because content_digest takes pointers to their
    // contents, which must live through the call.
    const auto multimodal = multimodal_view(loaded);
    EXPECT_EQ(network_checksum(loaded), content_digest(loaded, &*walking, &*multimodal));
}

// Sections of hundreds of megabytes take a second to check or hash: a
// raised stop flag ends the section checks of a load, the file digest and
// the content digest between pieces, and lowered again they answer as
// before.
TEST(ArtifactLoad, ARaisedStopFlagStopsSectionChecksAndDigests) {
    ::unsetenv("DIRARU_ZADAVID_OVUD");
    ScratchDir dir;
    const auto net = testing::full_network();
    save_network(net, dir.file("n"));
    const auto file = read_file(dir.file("n"));
    const auto e = parse_header("n", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    const auto walking = walking_view(net);
    const auto multimodal = multimodal_view(net);
    // The reference digests are taken before the flag is raised, since the same calls throw
    // Cancelled afterwards.
    const std::string file_identity = *file_digest(dir.file("n"), e.record_crc, e.streets_crc);
    const std::string content = content_digest(net, &*walking, &*multimodal);
    const auto streets = std::span(file).subspan(e.streets_offset, e.streets_length);
    // Writes nothing as the record, so the digest below depends on the street bytes and the fixed
    // framing alone and its cancellation is tested on the section itself.
    const auto no_record = [](codec::Encoder&) {};
    const std::string streets_only = sections_digest(NETWORK_MAGIC, NETWORK_FORMAT, no_record, streets);
    // Declared before the scope that holds its address, so it is destroyed after it.
    std::atomic<bool> stop{true};
    const StopFlagScope scope(&stop);
    EXPECT_THROW(check_section_crcs("n", file, e, false), Cancelled);
    // A mapped load reads no file into memory: its section checks are
    // where it stops.
    EXPECT_THROW((void)load_network(dir.file("n"), MapPolicy::Require, true), Cancelled);
    EXPECT_THROW((void)file_digest(dir.file("n"), e.record_crc, e.streets_crc), Cancelled);
    EXPECT_THROW((void)sections_digest(NETWORK_MAGIC, NETWORK_FORMAT, no_record, streets), Cancelled);
    // Lowering the flag inside the same scope shows that a cancelled call leaves no state behind:
    // the checks pass and each digest equals the one taken earlier.
    stop = false;
    EXPECT_NO_THROW(check_section_crcs("n", file, e, true));
    EXPECT_EQ(*file_digest(dir.file("n"), e.record_crc, e.streets_crc), file_identity);
    EXPECT_EQ(sections_digest(NETWORK_MAGIC, NETWORK_FORMAT, no_record, streets), streets_only);
    EXPECT_EQ(content_digest(net, &*walking, &*multimodal), content);
}

TEST(ArtifactLoad, ChecksumsAndMappingPolicy) {
    ScratchDir dir;
    save_network(testing::full_network(), dir.file("n"));
    auto file = read_file(dir.file("n"));
    const auto e = parse_header("n", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    auto streets_flip = file;
    // Byte 3 is the high byte of the first little-endian 32-bit offset. That offset must be 0, and
    // the flip turns it into 0x40000000.
    streets_flip[e.streets_offset + 3] ^= 0x40;  // inside the adjacency offsets
    write_file(dir.file("s"), streets_flip);
    const std::string path = dir.file("s");
    // With no explicit choice an owned load verifies and a mapped one does not, so the same damage
    // is reported as a checksum mismatch here and as a bad offset array under plain Auto.
    EXPECT_EQ(message_of([&] { load(path, MapPolicy::Off); }), c(path, "checksum mismatch"));
    EXPECT_EQ(message_of([&] { load(path, MapPolicy::Auto, true); }), c(path, "checksum mismatch"));
    // Unverified, the structural checks still catch the damage.
    EXPECT_EQ(message_of([&] { load(path, MapPolicy::Auto); }), c(path, "street adjacency offsets"));
    EXPECT_EQ(message_of([&] { load(path, MapPolicy::Off, false); }), c(path, "street adjacency offsets"));

    auto record_flip = file;
    // The record's checksum is tested even when verify is false; that setting only spares the
    // street section.
    record_flip[e.record_offset + 5] ^= 1;
    write_file(dir.file("r"), record_flip);
    for (const MapPolicy policy : {MapPolicy::Off, MapPolicy::Auto})
        EXPECT_EQ(message_of([&] { load(dir.file("r"), policy, false); }), c(dir.file("r"), "checksum mismatch"));

    ::setenv("DIRARU_ZADAVID_OVUD", "1", 1);
    // Calls load_network directly, since the load result has a walking graph to ask about mapping
    // before any network is rebuilt. With the variable set, Auto falls back to an owned read of
    // the whole section, while Require has to fail.
    const auto owned = load_network(dir.file("n"), MapPolicy::Auto, std::nullopt);
    EXPECT_FALSE(owned.walking->is_mapped());
    EXPECT_EQ(owned.streets_bytes_read, e.streets_length);
    EXPECT_EQ(message_of([&] { load(dir.file("n"), MapPolicy::Require); }),
              "'" + dir.file("n") + "' cannot be memory-mapped (disabled by DIRARU_ZADAVID_OVUD) and mmap='require' "
                                    "forbids the owned fallback");
    ::unsetenv("DIRARU_ZADAVID_OVUD");
    // The variable has to be cleared by now, or Require would report mapping as disabled instead
    // of the missing file. Require wraps the system error in its own message, whereas Auto goes on
    // to the owned read and passes on the plain error.
    EXPECT_EQ(message_of([&] { load(dir.file("missing"), MapPolicy::Require); }),
              "'" + dir.file("missing") +
                  "' cannot be memory-mapped (No such file or directory (os error 2)) and mmap='require' forbids the "
                  "owned fallback");
    EXPECT_EQ(message_of([&] { load(dir.file("missing"), MapPolicy::Auto); }), "No such file or directory (os error 2)");
}

// Rewrites the record of a saved file through a change to the decoded
// record, keeping the STREETS section, with both CRCs made good.
void rewrite_record(const std::string& from, const std::string& to, const std::function<void(Artifact&)>& change) {
    auto file = read_file(from);
    const auto e = parse_header("x", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    // The record is decoded into owned values that the change may edit freely, including changes
    // in length, because the container is written anew rather than patched.
    Artifact record = decode_record(std::span(file).subspan(e.record_offset, e.record_length));
    change(record);
    const auto bytes = encode_record_bytes(artifact_ref(record));
    // The street bytes are copied as they are, so descriptor offsets in the record still point at
    // the right arrays unless the change moves them.
    const std::vector<std::uint8_t> streets(file.begin() + static_cast<std::ptrdiff_t>(e.streets_offset),
                                            file.begin() + static_cast<std::ptrdiff_t>(e.streets_offset + e.streets_length));
    write_container(to, NETWORK_MAGIC, NETWORK_FORMAT, bytes, streets);
}

TEST(ArtifactLoad, ReasonsBehindTheChecksums) {
    ScratchDir dir;
    save_network(testing::full_network(), dir.file("n"));
    // The changes dereference optional fields directly, so the saved network must have them set,
    // as full_network does.
    struct Case {
        const char* reason;
        std::function<void(Artifact&)> change;
    };
    // The cases break one rule each: lengths that must match the trips, stops or edges, stop
    // numbers that must exist, cached sets that must agree with their date, links that need two
    // distinct ends, and a hierarchy that needs the graph it was built for. In the elevation cases
    // a coverage of 1.5 is refused, as is elevation data without its metadata. The last case
    // shifts all multimodal arrays by 16 bytes, which keeps them aligned but leaves a gap after
    // the walking block.
    const std::vector<Case> cases{
        {"record consistency", [](Artifact& a) { a.mcultra_factors->push_back(1.0); }},
        {"record consistency", [](Artifact& a) { a.feed.stops.pop_back(); }},
        {"record consistency", [](Artifact& a) { a.feed.trips.pop_back(); }},
        {"record consistency", [](Artifact& a) { a.mode_transfers->edge_marks.pop_back(); }},
        {"record consistency", [](Artifact& a) { a.mode_transfers->tokens[0].second.pickup_stop = 999; }},
        {"record consistency", [](Artifact& a) { a.mode_transfers->tokens[0].second.drop_stop = 999; }},
        {"record consistency", [](Artifact& a) { a.mode_transfers->tokens[0].first.to = StopIdx(999); }},
        {"record consistency", [](Artifact& a) { a.ultra_transfers = Transfers::empty(2); }},
        {"record consistency", [](Artifact& a) { a.tbtr_time_transfers->set = tbtr::TransferSet{}; }},
        {"record consistency", [](Artifact& a) { a.mctbtr_transfers->date = "2024-03-09"; }},
        {"street link records", [](Artifact& a) { a.streets->links[0].stop = StopIdx(999); }},
        {"street link records", [](Artifact& a) { a.streets->links[0].from = a.streets->links[0].to; }},
        {"street link records", [](Artifact& a) { a.multimodal->links.push_back(a.streets->links[0]); }},
        {"walking hierarchy shape", [](Artifact& a) { a.walking_hierarchy->rank.pop_back(); }},
        {"walking hierarchy shape", [](Artifact& a) { a.walking_hierarchy->graph_fingerprint ^= 1; }},
        {"walking hierarchy shape", [](Artifact& a) { a.streets.reset(); a.multimodal.reset(); }},
        {"multimodal elevation metadata", [](Artifact& a) { a.multimodal->elevation->coverage = 1.5; }},
        {"multimodal elevation metadata", [](Artifact& a) { a.multimodal->elevation.reset(); }},
        {"street array bounds", [](Artifact& a) { for (auto& d : a.multimodal->descriptors) d.offset += 16; }},
    };
    for (const auto& k : cases) {
        rewrite_record(dir.file("n"), dir.file("bad"), k.change);
        for (const MapPolicy policy : {MapPolicy::Off, MapPolicy::Require}) {
            // Verification is on and passes, because the checksums were recomputed. The reason
            // therefore comes from the checks on the record and its layout, and it must be the
            // same for owned and mapped loads.
            const std::string got = message_of([&] { load(dir.file("bad"), policy, true); });
            EXPECT_EQ(got, c(dir.file("bad"), k.reason)) << k.reason;
        }
    }
    // The fingerprint is checked on a mapped load that does not verify too,
    // or it would accept a network whose own save no load accepts.
    rewrite_record(dir.file("n"), dir.file("fp"), [](Artifact& a) { a.walking_hierarchy->graph_fingerprint ^= 1; });
    EXPECT_EQ(message_of([&] { load(dir.file("fp"), MapPolicy::Require); }),
              c(dir.file("fp"), "walking hierarchy shape"));
    // A walking meta without a STREETS section.
    auto file = read_file(dir.file("n"));
    const auto e = parse_header("x", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    // The record is kept unchanged, so it still describes walking arrays, but the section that
    // should hold them is empty.
    write_container(dir.file("empty"), NETWORK_MAGIC, NETWORK_FORMAT,
                    std::span(file).subspan(e.record_offset, e.record_length), {});
    EXPECT_EQ(message_of([&] { load(dir.file("empty"), MapPolicy::Off); }), c(dir.file("empty"), "missing street section"));
}

// Overwrites one element of a walking-graph array in the STREETS section of a
// saved file, with both CRCs made good, so only the content checks can
// notice the damage.
template <class T>
void patch_walking_array(const std::string& from, const std::string& to, std::size_t kind, std::uint64_t index,
                         T value) {
    auto file = read_file(from);
    const auto e = parse_header("x", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    const Artifact record = decode_record(std::span(file).subspan(e.record_offset, e.record_length));
    // The kind doubles as a position in the table: the walking block of the full network lists its
    // kinds from 0 to 18 without a gap.
    const auto& descriptor = record.streets->descriptors.at(kind);
    // A failed assertion returns from this helper only, and then no damaged file is written.
    ASSERT_LT(index, descriptor.count);
    // T must have the width of the stored element, since it sets both the stride and the number of
    // bytes written. For kind 9 and index 1 the value lands 4 bytes past the start of that array,
    // and descriptor offsets count from the start of the street section.
    codec::detail::store_le(value, file.data() + e.streets_offset + descriptor.offset + index * sizeof(T));
    // The patch keeps the file's length and layout, so the checksums are all that needs updating.
    fix_crcs(file);
    write_file(to, file);
}

TEST(ArtifactLoad, StreetContentReasonsBehindTheChecksums) {
    ScratchDir dir;
    save_network(testing::full_network(), dir.file("n"));
    struct Case {
        const char* reason;
        // False for arrays that a mapped load replaces with derived values; such a load is then
        // expected to succeed.
        bool mapped_reads_it;
        std::function<void(const std::string&, const std::string&)> damage;
    };
    // Kinds: 0 adjacency offsets, 6 coordinate offsets, 9 cumulative metres,
    // 12 index level starts. A mapped load derives the level starts from the
    // index payload count and never reads the stored ones, so their damage
    // cannot reach it.
    const std::vector<Case> cases{
        {"street adjacency offsets", true,
         [](auto& f, auto& t) { patch_walking_array<std::uint32_t>(f, t, 0, 0, 1); }},
        {"street coordinate offsets", true,
         [](auto& f, auto& t) { patch_walking_array<std::uint32_t>(f, t, 6, 0, 1); }},
        {"street costs", true, [](auto& f, auto& t) { patch_walking_array(f, t, 9, 1, -1.0F); }},
        {"street costs", true,
         [](auto& f, auto& t) { patch_walking_array(f, t, 9, 1, std::numeric_limits<float>::quiet_NaN()); }},
        {"street index shape", false, [](auto& f, auto& t) { patch_walking_array<std::uint32_t>(f, t, 12, 0, 1); }},
    };
    for (const auto& k : cases) {
        k.damage(dir.file("n"), dir.file("bad"));
        for (const MapPolicy policy : {MapPolicy::Off, MapPolicy::Require}) {
            const bool sees = policy == MapPolicy::Off || k.mapped_reads_it;
            const std::string expected = sees ? c(dir.file("bad"), k.reason) : "no error";
            // The checksums are good, so asking for verification must not change the outcome,
            // whichever way the file is read.
            for (const std::optional<bool> verify : {std::optional<bool>(), std::optional<bool>(true)}) {
                const std::string got = message_of([&] { load(dir.file("bad"), policy, verify); });
                EXPECT_EQ(got, expected) << k.reason;
            }
        }
    }
}

TEST(ArtifactLoad, BareNetworkHasNoStreetsAndIsNeverMapped) {
    ScratchDir dir;
    save_network(network::testing::two_feed_network(), dir.file("b"));
    // Require succeeds too: without a street section there is nothing to map, so the policy has
    // nothing to refuse.
    for (const MapPolicy policy : {MapPolicy::Off, MapPolicy::Auto, MapPolicy::Require}) {
        const auto loaded = load(dir.file("b"), policy);
        EXPECT_FALSE(loaded.streets);
        EXPECT_EQ(loaded.streets_bytes_read, 0u);
        EXPECT_TRUE(loaded.source);
        // The network joins two feeds, so a stop is found by its feed-prefixed id and the bare id
        // raises KeyError.
        EXPECT_EQ(loaded.resolve_stop("0:S1").value(), 0u);
        EXPECT_THROW(loaded.resolve_stop("S1"), KeyError);
    }
    // The file is exactly the header, whose size depends on the length of the version string,
    // followed by the record, with no bytes for the absent streets.
    EXPECT_EQ(read_file(dir.file("b")).size(),
              header_size(library_version().size()) +
                  encode_artifact(network::testing::two_feed_network(), nullptr, nullptr).first.size());
}

}  // namespace
}  // namespace tarnio::artifact

namespace tarnio::artifact {
namespace {

// Sets one byte of the first array of `kind` in the walking or multimodal
// block of a saved file, rewriting the file with good checksums.
void poke_street_array(const std::string& from, const std::string& to, bool multimodal, std::uint32_t kind,
                       std::uint8_t value) {
    auto file = testing::read_file(from);
    const auto e = parse_header("x", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    const auto record = std::span(file).subspan(e.record_offset, e.record_length);
    const Artifact decoded = decode_record(record);
    // The chosen block must exist in the file, as its optional is dereferenced without a test.
    const StreetsMeta& meta = multimodal ? *decoded.multimodal : *decoded.streets;
    std::vector<std::uint8_t> streets(file.begin() + static_cast<std::ptrdiff_t>(e.streets_offset),
                                      file.begin() + static_cast<std::ptrdiff_t>(e.streets_offset + e.streets_length));
    // Searches by kind rather than position, so it works for a block that lacks one of the
    // optional groups.
    for (const auto& d : meta.descriptors) {
        if (d.kind == kind) {
            // Offsets of both blocks count from the start of the shared street section, so a
            // multimodal array needs no extra base. Only the lowest-addressed byte of the array
            // changes, which for these byte arrays is the whole first element.
            streets[d.offset] = value;
            break;
        }
    }
    write_container(to, NETWORK_MAGIC, NETWORK_FORMAT, record, streets);
}

TEST(ArtifactLoad, GraphRejectionsByKindOfLoad) {
    testing::ScratchDir dir;
    save_network(testing::full_network(), dir.file("n"));
    struct Case {
        bool multimodal;
        std::uint32_t kind;
        std::uint8_t value;
        // The two kinds of load notice the same bad byte in different checks, so each has its own
        // expected reason.
        const char* owned;
        const char* mapped;
    };
    // Kind 15 is an attribute array with one byte per edge, and kind 21 is the byte array of the
    // car group. The value 200 is refused in both, and damage in the multimodal block is reported
    // with that word in front of the reason.
    const std::vector<Case> cases{
        {false, 15, 200, "street attributes", "street array bounds"},
        {true, 15, 200, "multimodal street attributes", "multimodal street array bounds"},
        {true, 21, 200, "multimodal street attributes", "multimodal street array bounds"},
    };
    for (const auto& k : cases) {
        poke_street_array(dir.file("n"), dir.file("bad"), k.multimodal, k.kind, k.value);
        EXPECT_EQ(message_of([&] { load(dir.file("bad"), MapPolicy::Off); }), c(dir.file("bad"), k.owned)) << k.owned;
        EXPECT_EQ(message_of([&] { load(dir.file("bad"), MapPolicy::Require); }), c(dir.file("bad"), k.mapped))
            << k.mapped;
    }
}

TEST(ArtifactStreets, MultimodalBlockStartsAtTheNextMultipleOfEight) {
    const auto net = testing::full_network();
    const auto walking = walking_view(net);
    const auto multimodal = multimodal_view(net);
    const auto walking_only = encode_streets(*walking).second.size();
    const auto sections = encode_street_sections(net, &*walking, &*multimodal);
    // Rounds up to a multiple of eight: a walking block of 1237 bytes gives (1237 + 7) / 8 * 8 =
    // 1240.
    const std::uint64_t start = (walking_only + 7) / 8 * 8;
    EXPECT_EQ(sections.multimodal->descriptors.front().offset, start);
    // The gap between the blocks must be zero, so that equal networks give equal bytes.
    for (std::uint64_t i = walking_only; i < start; ++i) EXPECT_EQ(sections.bytes[i], 0);
    // Padding belongs to the block that follows it, so a walking block on its own ends with its
    // last array.
    EXPECT_EQ(encode_street_sections(net, &*walking, nullptr).bytes.size(), walking_only);
    // Without a walking graph the multimodal block starts at 0.
    EXPECT_EQ(encode_street_sections(net, nullptr, &*multimodal).multimodal->descriptors.front().offset, 0u);
}

}  // namespace
}  // namespace tarnio::artifact
