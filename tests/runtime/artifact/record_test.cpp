/*
 * Pins the byte layout of the record and the street section, and the messages given when either is
 * malformed. Small hand-built inputs make counts, offsets and sizes checkable by arithmetic, while
 * the full network shows that encoding, decoding, counting and hashing agree on the same bytes.
 * The malformed cases separate the checks that need only descriptors and links, run by
 * validate_street_shape, from those that read array values, run by check_street_content. A shape
 * check comes before decoding, because it supplies the level starts the decoder takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artifact_files.h"
#include "full_network.h"
#include "runtime/artifact/network_artifact.h"
#include "runtime/artifact/record.h"
#include "runtime/artifact/street_checks.h"
#include "runtime/artifact/street_section.h"

namespace tarnio::artifact {
namespace {

using testing::message_of;

// Passing no street views leaves out both street blocks, so what remains is the record's own
// fields.
std::vector<std::uint8_t> record_of(const network::TransportNetwork& net) {
    return encode_artifact(net, nullptr, nullptr).first;
}

TEST(ArtifactRecord, BareNetworkEndsInFifteenAbsentFields) {
    const auto net = network::testing::two_feed_network();
    const auto bytes = record_of(net);
    // Writes the four mandatory parts by hand in record order: feed, timetable, calendar,
    // transfers. Whatever follows them in the real record must then be the optional fields.
    codec::ByteBuffer prefix;
    codec::Encoder out(prefix);
    net.feed().serialize(out);
    net.timetable().encode(out);
    net.build().calendar.serialize(out);
    net.transfers.encode(out);
    // An absent field takes one zero byte, so fifteen of them add exactly 15.
    ASSERT_EQ(bytes.size(), prefix.size() + 15);
    EXPECT_TRUE(std::equal(prefix.bytes().begin(), prefix.bytes().end(), bytes.begin()));
    for (std::size_t i = prefix.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
}

TEST(ArtifactRecord, WindowAddsNineBytes) {
    auto net = network::testing::two_feed_network();
    const auto bare = record_of(net).size();
    net.ultra_window = std::pair<std::uint32_t, std::uint32_t>(1, 2);
    // The field's tag byte is already there when it is absent, so setting it changes that byte and
    // adds only the two 32-bit bounds, 8 bytes in total.
    EXPECT_EQ(record_of(net).size(), bare + 8);
}

TEST(ArtifactRecord, FullNetworkRoundTripsThroughEverySink) {
    const auto net = testing::full_network();
    const auto walking = walking_view(net);
    const auto multimodal = multimodal_view(net);
    const auto [record, streets] = encode_artifact(net, &*walking, &*multimodal);
    // Encoding the same network twice must give the same bytes, or saved files and digests could
    // not be compared.
    const auto again = encode_artifact(net, &*walking, &*multimodal);
    EXPECT_EQ(record, again.first);
    EXPECT_EQ(streets, again.second);

    const Artifact decoded = decode_record(record);
    EXPECT_NO_THROW(check_record_consistency("p", decoded));
    // Comparing the bytes of a second encoding covers each encoded field at once, including the
    // sign of a zero that == would overlook.
    EXPECT_EQ(encode_record_bytes(artifact_ref(decoded)), record);
    ASSERT_TRUE(decoded.mode_transfers);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const auto& [key, token] : decoded.mode_transfers->tokens) keys.emplace_back(key.from.value(), key.to.value());
    // The fixture inserts these keys in the opposite order, so the record's order follows from the
    // keys and not from insertion.
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {1, 4}, {5, 2}}));
    EXPECT_FALSE(decoded.transfers.transitive());
    EXPECT_EQ(decoded.walking_hierarchy, net.streets->hierarchy());
    ASSERT_TRUE(decoded.multimodal);
    // Elevation metadata travels with the multimodal block, and the walking block leaves its own
    // unset.
    EXPECT_EQ(decoded.multimodal->elevation, net.elevation);
    EXPECT_FALSE(decoded.streets->elevation);
    // Thirteen arrays are mandatory and the attribute group adds six, which gives 19. The
    // multimodal graph has one elevation array and two car arrays more, which gives 22.
    EXPECT_EQ(decoded.streets->descriptors.size(), 19u);
    EXPECT_EQ(decoded.multimodal->descriptors.size(), 22u);

    // Extra bytes after the last field are ignored; one byte short fails.
    auto longer = record;
    longer.push_back(9);
    EXPECT_NO_THROW(decode_record(longer));
    EXPECT_EQ(message_of([&] { decode_record(std::span(record).first(record.size() - 1)); }),
              "io error: unexpected end of file");

    // The digest sees exactly the bytes of the buffer, and the size pass counts them.
    codec::SizeCounter size;
    codec::Encoder counting(size);
    const auto sections = encode_street_sections(net, &*walking, &*multimodal);
    // The counting sink runs the same encoder as the real one, so a field added to the encoder is
    // counted without a second list of sizes to maintain.
    encode_record(counting, artifact_ref(net, &*sections.walking, &*sections.multimodal));
    EXPECT_EQ(size.size(), record.size());
    codec::HashWriter whole;
    codec::Encoder assembled(whole);
    // Rebuilds the hashed stream by hand: an eight-byte tag, the number 20, the record, a second
    // tag, the length of the street section and its bytes. The digest changes if any of these or
    // their order changes.
    assembled.write_bytes({reinterpret_cast<const std::uint8_t*>("ROZEZIRE"), 8});
    assembled.write_u32(20);
    assembled.write_bytes(record);
    // The tag begins with a zero byte, so its length is given explicitly; treated as a C string it
    // would be empty.
    assembled.write_bytes({reinterpret_cast<const std::uint8_t*>("\0STREETS"), 8});
    assembled.write_u64(streets.size());
    assembled.write_bytes(streets);
    EXPECT_EQ(content_digest(net, &*walking, &*multimodal), hex_digest(whole));

    // The content digest is stable within the process.
    EXPECT_EQ(content_digest(net, &*walking, &*multimodal), content_digest(net, &*walking, &*multimodal));
    EXPECT_EQ(content_digest(net, &*walking, &*multimodal).size(), 64u);
}

TEST(ArtifactRecord, DecoderMessages) {
    const auto net = network::testing::two_feed_network();
    auto bytes = record_of(net);
    auto tagged = bytes;
    // The fifteenth byte from the end is the tag of the first optional field, where only 0 and 1
    // are valid.
    tagged[bytes.size() - 15] = 2;
    EXPECT_EQ(message_of([&] { decode_record(tagged); }), "tag for enum is not valid, found 2");

    codec::ByteBuffer meta;
    codec::Encoder out(meta);
    // Writes a vertex count of 2, no links and one descriptor whose kind is 22, one past the last
    // valid kind. Decoding stops at the kind, so the descriptor needs no further fields.
    out.write_u32(2);
    out.write_count(0);
    out.write_count(1);
    out.write_u32(22);
    codec::Decoder kind(meta.bytes());
    EXPECT_EQ(message_of([&] { StreetsMeta::decode(kind); }),
              "invalid value: integer `22`, expected variant index 0 <= i < 22");

    codec::ByteBuffer huge;
    codec::Encoder h(huge);
    // Announces 2^40 links but supplies four bytes. The reader must run out of input and say so,
    // rather than reserve memory for the announced count.
    h.write_count(std::uint64_t{1} << 40);
    h.write_u32(1);
    codec::Decoder in(huge.bytes());
    EXPECT_EQ(message_of([&] { in.read_list(decode_stored_link); }), "io error: unexpected end of file");
}

// One edge of 10 metres joins vertices 0 and 1 and appears as two slots, one in each direction.
// The offsets {0, 1, 2} give each vertex a row of one slot, and the edge's two coordinates share a
// single index box. The arrays agree with each other, so a test can break one rule at a time.
graph::StreetNetworkParts two_vertex_parts() {
    graph::StreetNetworkParts p;
    p.vertex_count = 2;
    p.adjacency_offsets = {0, 1, 2};
    p.slot_targets = {1, 0};
    p.slot_meters = {10.0, 10.0};
    p.slot_edges = {0, 0};
    p.edge_endpoints = {0, 1};
    p.edge_lengths = {10.0};
    p.coordinate_offsets = {0, 2};
    p.longitudes = {0, 100};
    p.latitudes = {0, 0};
    p.cumulative_meters = {0.0f, 10.0f};
    p.index_boxes = {0, 0, 100, 0};
    p.index_payload = {0, 0};
    p.index_level_starts = {0, 1};
    return p;
}

TEST(ArtifactStreets, TwoVertexBlockAndMeta) {
    const auto [descriptors, bytes] = encode_streets(two_vertex_parts());
    // The last array starts at 120 and holds two 32-bit values, which ends the block at 128.
    EXPECT_EQ(bytes.size(), 128u);
    // Each pair is an element count and a byte offset, and each array starts at a multiple of
    // eight. The first holds three 32-bit values, 12 bytes, so the second starts at 16.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{
        {3, 0}, {2, 16}, {2, 24}, {2, 40}, {2, 48}, {1, 56}, {2, 64}, {2, 72}, {2, 80}, {2, 88}, {4, 96}, {2, 112}, {2, 120}};
    ASSERT_EQ(descriptors.size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(descriptors[i].kind, i);
        EXPECT_EQ(descriptors[i].count, expected[i].first) << i;
        EXPECT_EQ(descriptors[i].offset, expected[i].second) << i;
    }
    for (int i = 12; i < 16; ++i) EXPECT_EQ(bytes[i], 0);

    StreetsMeta meta{2, {}, descriptors, std::nullopt};
    codec::ByteBuffer buffer;
    codec::Encoder out(buffer);
    meta.encode(out);
    const auto b = buffer.bytes();
    // The fixed part takes 20 bytes: a 4-byte vertex count and two 8-byte list counts. Thirteen
    // descriptors of 24 bytes add 312, and the tag of the absent elevation metadata adds 1.
    ASSERT_EQ(b.size(), 333u);
    // Covers the vertex count 2, zero links, 13 descriptors and the first descriptor: kind 0,
    // element type 2, count 3 and offset 0.
    const std::vector<std::uint8_t> head{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    EXPECT_EQ(b.back(), 0);

    // Decoding gives the arrays back bit for bit.
    auto parts = two_vertex_parts();
    parts.slot_meters = {-0.0, -0.0};
    parts.edge_lengths = {-0.0};
    const auto [d2, bytes2] = encode_streets(parts);
    const StreetsMeta meta2{2, {}, d2, std::nullopt};
    // The shape check yields the level starts that follow from the index payload count, and the
    // decoder needs them.
    const auto shape = validate_street_shape("p", meta2, 0, bytes2.size(), 0);
    const auto decoded = decode_streets("p", meta2, bytes2, shape.level_starts);
    // An equality test would accept 0.0 here, so the sign bit is read directly.
    EXPECT_TRUE(std::signbit(decoded.slot_meters[0]));
    EXPECT_EQ(decoded.index_payload, parts.index_payload);
}

TEST(ArtifactStreets, ExpectedLevelStarts) {
    using V = std::vector<std::uint32_t>;
    // Each level has one node for up to sixteen entries of the level below, and the starts are
    // running totals. For 300 entries the levels hold 300, 19, 2 and 1, which gives 0, 300, 319,
    // 321, 322. An empty index still has one level, of length zero.
    EXPECT_EQ(expected_level_starts(0), (V{0, 0}));
    EXPECT_EQ(expected_level_starts(1), (V{0, 1}));
    EXPECT_EQ(expected_level_starts(2), (V{0, 2, 3}));
    EXPECT_EQ(expected_level_starts(17), (V{0, 17, 19, 20}));
    EXPECT_EQ(expected_level_starts(300), (V{0, 300, 319, 321, 322}));
}

TEST(ArtifactStreets, ShapeReasons) {
    const auto [base, bytes] = encode_streets(two_vertex_parts());
    // A length of zero stands for a roomy 4096 bytes, so only the cases about bounds need to give
    // one. The final argument of the check allows a single stop, number 0.
    const auto reason = [&](std::vector<ArrayDescriptor> d, std::vector<graph::StoredLink> links = {},
                            std::uint64_t length = 0) {
        const StreetsMeta meta{2, std::move(links), std::move(d), std::nullopt};
        return message_of([&] { validate_street_shape("p", meta, 0, length ? length : 4096, 1); });
    };
    const auto c = [](const std::string& r) {
        return "'p' is corrupted (" + r + "); rebuild the network from its inputs and save it again";
    };
    // Appends optional arrays after the thirteen mandatory ones, starting at 128 where those end,
    // and rounds each next offset up to eight. Kinds 15 to 18 are counted per edge, kind 19 per
    // coordinate and the rest per slot, so the lengths fit and a rejection comes from which kinds
    // are listed.
    const auto with = [&](std::vector<std::pair<std::uint32_t, ElementType>> extra, std::uint64_t count_a = 2,
                          std::uint64_t count_e = 1) {
        auto d = base;
        std::uint64_t at = 128;
        for (const auto& [kind, element] : extra) {
            const std::uint64_t count = kind == 15 || kind == 16 || kind == 17 || kind == 18 ? count_e
                                        : kind == 19                                           ? 2
                                                                                               : count_a;
            d.push_back({kind, element, count, at});
            at = (at + count * element_size(element) + 7) / 8 * 8;
        }
        return d;
    };
    using enum ElementType;
    auto twelve = base;
    twelve.pop_back();
    EXPECT_EQ(reason(twelve), c("street descriptor table shape"));
    auto wrong = base;
    wrong[2].element = U32;
    EXPECT_EQ(reason(wrong), c("street descriptor table shape"));
    EXPECT_EQ(reason(with({{13, U8}, {14, U8}, {15, U8}, {16, U8}, {17, U8}, {18, U16}, {18, U16}})),
              c("street descriptor table shape"));
    // Elevations stand alone, but the car arrays are refused without the attribute arrays, and
    // those are accepted only as a complete group of six.
    EXPECT_EQ(reason(with({{19, F32}})), "no error");
    EXPECT_EQ(reason(with({{20, F32}, {21, U8}})), c("street car group"));
    EXPECT_EQ(reason(with({{13, U8}, {14, U8}, {15, U8}, {16, U8}, {17, U8}})), c("street attribute group"));
    auto shifted = base;
    // Moves the array from 56 to 57, which breaks its alignment and runs it into the one at 64.
    shifted[5].offset += 1;
    EXPECT_EQ(reason(shifted), c("street array bounds"));
    // The last array ends at 128, one byte past this limit.
    EXPECT_EQ(reason(base, {}, 127), c("street array bounds"));
    auto inconsistent = base;
    inconsistent[0].count = 4;  // still ends before the next array's aligned start
    EXPECT_EQ(reason(inconsistent), c("street array consistency"));
    graph::StoredLink link{StopIdx(0), 0, 0.5, 1.0, 0, 1};
    EXPECT_EQ(reason(base, {link}), "no error");
    link.fraction = std::nan("");
    EXPECT_EQ(reason(base, {link}), c("street link records"));
    link.fraction = 0.5;
    link.stop = StopIdx(1);
    EXPECT_EQ(reason(base, {link}), c("street link records"));

    // A walking block that ends at 1237 must be followed by a multimodal block at 1240, the next
    // multiple of eight. A start of 1256 leaves a gap, and without a multimodal block the section
    // must end at 1237, not 1240.
    EXPECT_EQ(message_of([] { check_block_boundary("p", 1237, true, 1240, 2000); }), "no error");
    EXPECT_EQ(message_of([] { check_block_boundary("p", 1237, true, 1256, 2000); }), c("street array bounds"));
    EXPECT_EQ(message_of([] { check_block_boundary("p", 1237, false, 0, 1240); }), c("street array bounds"));
}

TEST(ArtifactStreets, ContentReasons) {
    const auto c = [](const std::string& r) {
        return "'p' is corrupted (" + r + "); rebuild the network from its inputs and save it again";
    };
    struct Case {
        const char* reason;
        std::function<void(graph::StreetNetworkParts&)> damage;
    };
    // Each change leaves the other arrays as they were, so the checks must notice a disagreement
    // between arrays as well as a bad value. A slot of 10.000001 metres is refused because its
    // edge says 10. A cumulative -1e-30 is negative and refused, while -0.0 is not below zero and
    // passes. The link in the last case names its ends as 1 and 0, the reverse of the endpoints
    // stored for edge 0.
    const std::vector<Case> cases{
        {"no error", [](auto&) {}},
        {"street adjacency offsets", [](auto& p) { p.adjacency_offsets = {0, 2, 1}; }},
        {"street coordinate offsets", [](auto& p) { p.coordinate_offsets = {0, 1}; p.longitudes.resize(1); }},
        {"street graph references", [](auto& p) { p.slot_targets[0] = 2; }},
        {"street adjacency rows", [](auto& p) { p.slot_targets = {1, 1}; p.adjacency_offsets = {0, 2, 2}; }},
        {"street adjacency rows", [](auto& p) { p.slot_meters[0] = 10.000001; }},
        {"street costs", [](auto& p) { p.cumulative_meters[0] = -1e-30f; }},
        {"no error", [](auto& p) { p.cumulative_meters[0] = -0.0f; }},
        // Lengths as a build accepts them: the longest edge a graph holds
        // loads, a longer one (which no build makes) does not.
        {"no error", [](auto& p) { p.edge_lengths[0] = p.slot_meters[0] = p.slot_meters[1] = 4294967.0; }},
        {"street costs", [](auto& p) { p.edge_lengths[0] = p.slot_meters[0] = p.slot_meters[1] = 4294967.5; }},
        {"street index shape", [](auto& p) { p.index_level_starts = {0, 2}; }},
        {"street index payloads", [](auto& p) { p.index_payload = {0, 1}; }},
        {"street link records", [](auto& p) { p.links = {{StopIdx(0), 0, 0.5, 1.0, 1, 0}}; }},
    };
    for (const auto& k : cases) {
        auto parts = two_vertex_parts();
        k.damage(parts);
        const std::string expected = std::string(k.reason) == "no error" ? "no error" : c(k.reason);
        EXPECT_EQ(message_of([&] {
                      // The expected level starts {0, 1} are passed in separately, so the stored
                      // ones are compared with them rather than trusted.
                      check_street_content("p", StreetArraysView::of(parts), std::vector<std::uint32_t>{0, 1});
                  }),
                  expected)
            << k.reason;
    }
}

}  // namespace
}  // namespace tarnio::artifact
