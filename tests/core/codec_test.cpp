/*
 * Pins the byte format of the codec from both sides: the exact bytes that values turn into, the
 * values read back from them, and the errors that cut or bad bytes raise. The format carries no
 * type marks, so a Decoder has to make its reads in the order of the writes; lists and texts start
 * with an eight-byte count. Encoded input mostly comes from one helper that runs a callback on a
 * fresh Encoder. The streamed SHA-256 writer is held against known digests and against a one-shot
 * OpenSSL hash.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "codec/codec.h"

namespace tarnio::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class Write>
Bytes encode_with(Write&& write) {
    ByteBuffer buffer;
    Encoder encoder(buffer);
    write(encoder);
    return std::move(buffer).take();
}

std::string hex(const HashWriter::Digest& digest) {
    std::string text;
    // Two digits per byte, with a leading zero: 0x0A becomes "0a". Without the padding, small
    // bytes would shorten the text and it would not match.
    for (std::uint8_t byte : digest) text += fmt::format("{:02x}", byte);
    return text;
}

HashWriter::Digest sha256_at_once(std::span<const std::uint8_t> bytes) {
    HashWriter::Digest digest{};
    unsigned int length = 0;
    // One call over the whole input gives a reference that does not pass through HashWriter.
    // SHA-256 gives 32 bytes, so the returned length is not looked at.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

TEST(Codec, FixedWidthValuesAreLittleEndianBitPatterns) {
    // The bytes within each wide unsigned value differ, so a swapped order shows: 0x0102 must come
    // out as 02 01.
    const Bytes bytes = encode_with([](Encoder& e) {
        e.write_u8(0xAB);
        e.write_u16(0x0102);
        e.write_u32(0x01020304);
        e.write_u64(0x0102030405060708);
        e.write_i32(-2);
        e.write_i64(-1);
        e.write_f32(1.0f);
        e.write_f64(-2.0);
        e.write_bool(true);
        e.write_tag(false);
        e.write_enum_index(3);
    });
    const Bytes expected = {
        0xAB,                                                      // u8
        0x02, 0x01,                                                // u16
        0x04, 0x03, 0x02, 0x01,                                    // u32
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,            // u64
        0xFE, 0xFF, 0xFF, 0xFF,                                    // i32 -2
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,            // i64 -1
        0x00, 0x00, 0x80, 0x3F,                                    // f32 1.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,            // f64 -2.0
        0x01,                                                      // bool
        0x00,                                                      // absent tag
        0x03, 0x00, 0x00, 0x00,                                    // enum index
    };
    EXPECT_EQ(bytes, expected);

    Decoder d(bytes);
    EXPECT_EQ(d.read_u8(), 0xAB);
    EXPECT_EQ(d.read_u16(), 0x0102);
    EXPECT_EQ(d.read_u32(), 0x01020304u);
    EXPECT_EQ(d.read_u64(), 0x0102030405060708u);
    EXPECT_EQ(d.read_i32(), -2);
    EXPECT_EQ(d.read_i64(), -1);
    EXPECT_EQ(d.read_f32(), 1.0f);
    EXPECT_EQ(d.read_f64(), -2.0);
    EXPECT_TRUE(d.read_bool());
    EXPECT_FALSE(d.read_tag());
    // The argument is the number of variants, so 4 admits 0 to 3 and index 3 is the largest that
    // passes.
    EXPECT_EQ(d.read_enum_index(4), 3u);
    EXPECT_EQ(d.remaining(), 0u);
}

TEST(Codec, FloatsRoundTripBitForBitIncludingNanPayloads) {
    // NaN is unequal to itself and -0.0 equals 0.0, so == could not check these values; the loops
    // below compare bit patterns instead.
    const std::vector<double> doubles = {
        std::bit_cast<double>(std::uint64_t{0x7FF8000000000123}),  // quiet NaN with payload
        std::bit_cast<double>(std::uint64_t{0xFFF0000000000001}),  // negative signalling NaN
        -0.0, std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::infinity(), 0.1};
    const std::vector<float> floats = {std::bit_cast<float>(std::uint32_t{0x7FC00042}), -0.0f, 3.5f};
    const Bytes bytes = encode_with([&](Encoder& e) {
        e.write_values(doubles);
        e.write_values(floats);
    });
    Decoder d(bytes);
    const auto doubles_back = d.read_values<double>();
    const auto floats_back = d.read_values<float>();
    ASSERT_EQ(doubles_back.size(), doubles.size());
    for (std::size_t i = 0; i < doubles.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(doubles_back[i]), std::bit_cast<std::uint64_t>(doubles[i])) << i;
    ASSERT_EQ(floats_back.size(), floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(floats_back[i]), std::bit_cast<std::uint32_t>(floats[i])) << i;
}

TEST(Codec, ListsTextAndOptionalsRoundTrip) {
    // Long enough to span several of the encoder's staging chunks.
    std::vector<std::uint32_t> long_list(5000);
    // The product wraps modulo 2^32. As the factor is odd, the 5000 elements stay distinct, so a
    // lost or repeated chunk cannot go unnoticed.
    for (std::uint32_t i = 0; i < long_list.size(); ++i) long_list[i] = i * 2654435761u;
    const std::vector<std::string> names = {"", "Gare de Lyon", "Zürich HB", "東京"};
    const std::optional<std::uint16_t> present = 7, absent;

    const Bytes bytes = encode_with([&](Encoder& e) {
        e.write_values(long_list);
        e.write_list(names, [](Encoder& out, const std::string& name) { out.write_text(name); });
        e.write_optional(present, [](Encoder& out, std::uint16_t v) { out.write_u16(v); });
        e.write_optional(absent, [](Encoder& out, std::uint16_t v) { out.write_u16(v); });
    });
    // The numbers take 8 + 20000 bytes. The names take 8 for the list's count and 60 for four
    // texts, each with its own count and its length in UTF-8 bytes (0, 12, 10, 6). A tag with a
    // u16 adds 3 and a lone tag 1, which makes 20080.
    EXPECT_EQ(bytes.size(), 8 + 4 * long_list.size() + 8 + (8 * 4 + 0 + 12 + 10 + 6) + 3 + 1);

    Decoder d(bytes);
    EXPECT_EQ(d.read_values<std::uint32_t>(), long_list);
    EXPECT_EQ(d.read_list([](Decoder& in) { return in.read_text(); }), names);
    EXPECT_EQ(d.read_optional([](Decoder& in) { return in.read_u16(); }), present);
    EXPECT_EQ(d.read_optional([](Decoder& in) { return in.read_u16(); }), absent);
    EXPECT_EQ(d.remaining(), 0u);
}

TEST(Codec, FixedSizeRecordsRoundTripAcrossStagingChunks) {
    // 6-byte records do not divide the staging chunk, so some chunk ends
    // short of full; 1000 of them span two chunks.
    struct Occurrence {
        std::uint32_t pattern;
        std::uint16_t position;
        bool operator==(const Occurrence&) const = default;
    };
    std::vector<Occurrence> records;
    for (std::uint32_t i = 0; i < 1000; ++i) records.push_back({i * 7919u, static_cast<std::uint16_t>(i)});
    const Bytes bytes = encode_with([&](Encoder& e) {
        // The 6 is the sum of the fields put, 4 + 2 bytes; going field by field keeps the struct's
        // padding out of the data. The reader below has to get the same types in the same order.
        e.write_records<6>(records, [](RecordWriter& w, const Occurrence& o) {
            w.put(o.pattern);
            w.put(o.position);
        });
        e.write_u8(0x5A);
    });
    ASSERT_EQ(bytes.size(), 8 + 6 * records.size() + 1);
    // Skips the count and record 0 and looks at record 1: 1 * 7919 is 0x1EEF, stored as EF 1E 00
    // 00, followed by position 1 as 01 00.
    EXPECT_EQ(Bytes(bytes.begin() + 8 + 6, bytes.begin() + 8 + 12), (Bytes{0xEF, 0x1E, 0, 0, 1, 0}));

    Decoder d(bytes);
    const auto back = d.read_records<6>([](RecordReader& r) {
        const auto pattern = r.get<std::uint32_t>();
        return Occurrence{pattern, r.get<std::uint16_t>()};
    });
    EXPECT_EQ(back, records);
    EXPECT_EQ(d.read_u8(), 0x5A);
}

TEST(Codec, TextLayoutIsLengthThenBytes) {
    const Bytes bytes = encode_with([](Encoder& e) { e.write_text("ab"); });
    EXPECT_EQ(bytes, (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}));
}

TEST(Codec, EveryTruncationFailsWithEndOfData) {
    const Bytes bytes = encode_with([](Encoder& e) {
        e.write_u32(1);
        e.write_text("route");
        e.write_values(std::vector<std::uint16_t>{1, 2, 3});
        e.write_optional(std::optional<double>(2.5), [](Encoder& out, double v) { out.write_f64(v); });
    });
    // The whole record has 4 + 13 + 14 + 9 = 40 bytes, so the cuts run from 0 to 39 and one of the
    // four reads must fail. A cut of 17 leaves the number and the text whole and fails at the
    // list's count.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        Decoder d{std::span<const std::uint8_t>(bytes).first(cut)};
        try {
            d.read_u32();
            d.read_text();
            d.read_values<std::uint16_t>();
            d.read_optional([](Decoder& in) { return in.read_f64(); });
            ADD_FAILURE() << "decoded a record cut at " << cut;
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.kind(), DecodeError::Kind::EndOfData) << cut;
            EXPECT_STREQ(error.what(), "io error: unexpected end of file");
        }
    }
}

TEST(Codec, HugeCountsFailWithoutAllocating) {
    // 2^60 elements claimed, four bytes present.
    const Bytes bytes = encode_with([](Encoder& e) {
        // Read as u64 elements, the claim means 2^63 bytes, so the count has to be held against
        // the bytes present before memory is reserved.
        e.write_u64(std::uint64_t{1} << 60);
        e.write_u32(9);
    });
    EXPECT_THROW(Decoder(bytes).read_values<std::uint64_t>(), DecodeError);
    EXPECT_THROW(Decoder(bytes).read_records<6>([](RecordReader& r) { return r.get<std::uint16_t>(); }), DecodeError);
    EXPECT_THROW(Decoder(bytes).read_text(), DecodeError);
    EXPECT_THROW(Decoder(bytes).read_list([](Decoder& in) { return in.read_text(); }), DecodeError);
    // The reserve for a list is capped by the memory its elements take, not by their number; a
    // small count such as 10 passes unchanged.
    EXPECT_LE(Decoder::bounded_reserve<std::string>(std::size_t{1} << 60) * sizeof(std::string), MAX_RESERVE_BYTES);
    EXPECT_EQ(Decoder::bounded_reserve<std::uint32_t>(10), 10u);
}

TEST(Codec, BadValuesFailWithTheLoadersMessages) {
    // The index in the text messages counts from the first text byte, after the 8 length bytes, so
    // 'a', 0xFF fails at index 1. A sequence cut off by the end of the text is "incomplete", but
    // the same E2 82 followed by 'x' is invalid over 2 bytes.
    const struct {
        Bytes bytes;
        int reader;  // 0 bool, 1 tag, 2 enum of 22 variants, 3 text
        const char* message;
    } cases[] = {
        {{2}, 0, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
        {{255}, 0, "invalid u8 while decoding bool, expected 0 or 1, found 255"},
        {{2}, 1, "tag for enum is not valid, found 2"},
        {{22, 0, 0, 0}, 2, "invalid value: integer `22`, expected variant index 0 <= i < 22"},
        {{3, 0, 0, 0, 0, 0, 0, 0, 'a', 0xFF, 'b'}, 3,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
        {{3, 0, 0, 0, 0, 0, 0, 0, 'a', 0xE2, 0x82}, 3,
         "string is not valid utf8: incomplete utf-8 byte sequence from index 1"},
        {{4, 0, 0, 0, 0, 0, 0, 0, 0xE2, 0x82, 'x', 'y'}, 3,
         "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 0"},
        // An encoded surrogate (U+D800) and an overlong '/' are refused at their second byte.
        {{3, 0, 0, 0, 0, 0, 0, 0, 0xED, 0xA0, 0x80}, 3,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {{2, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xAF}, 3,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {{4, 0, 0, 0, 0, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}, 3,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        Decoder d(c.bytes);
        try {
            switch (c.reader) {
                case 0: d.read_bool(); break;
                case 1: d.read_tag(); break;
                case 2: d.read_enum_index(22); break;
                default: d.read_text(); break;
            }
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const DecodeError& error) {
            // The lengths in these cases fit the bytes present, so the failure must be reported as
            // bad data and not as an early end.
            EXPECT_EQ(error.kind(), DecodeError::Kind::InvalidData);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(HashWriter, MatchesStandardVectors) {
    const std::string abc = "abc";
    HashWriter writer;
    writer.write_all(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
    EXPECT_EQ(hex(writer.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(HashWriter().finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HashWriter, DigestDoesNotDependOnHowWritesAreCut) {
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const auto expected = sha256_at_once(data);
    // SHA-256 works on 64-byte blocks, so the first cut falls before, on and after a block edge.
    // With 65, six pieces of 37 bytes follow and a last one of 13.
    for (std::size_t first_cut : {0, 1, 63, 64, 65}) {
        HashWriter writer;
        writer.write_all(std::span(data).first(first_cut));
        writer.write_all({});
        // The rest in pieces that straddle the block boundaries differently.
        for (std::size_t at = first_cut; at < data.size(); at += 37)
            writer.write_all(std::span(data).subspan(at, std::min<std::size_t>(37, data.size() - at)));
        EXPECT_EQ(writer.finish(), expected) << first_cut;
    }
}

TEST(HashWriter, UseAfterFinishIsAnInternalError) {
    HashWriter writer;
    // The digest is of no interest here; finish ends the writer, and a later write has to throw
    // instead of starting a new hash.
    writer.finish();
    const std::uint8_t byte = 1;
    EXPECT_THROW(writer.write_all(std::span(&byte, 1)), InternalError);
}

}  // namespace
}  // namespace tarnio::codec
