/*
 * Pins the byte layout of a rental token and the way its map is keyed by a pair of stops. The
 * first test encodes one token, checks the bytes and decodes the same buffer back to an equal
 * token; the second looks up a stored pair both ways round.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "mode_transfers/rental_token.h"

namespace tarnio::mode_transfers {
namespace {

TEST(RentalToken, RecordIsTheSevenFieldsInOrder) {
    // Four different bytes in the last field show the byte order: 0x01020304 must come out low
    // byte first.
    const RentalToken token{.pickup_stop = 1,
                            .drop_stop = 2,
                            .ride_seconds = 3,
                            .ride_network_m = 1.0,
                            .ride_total_m = -2.0,
                            .pre_walk_seconds = 4,
                            .post_walk_seconds = 0x01020304};
    codec::ByteBuffer buffer;
    codec::Encoder out(buffer);
    token.encode(out);
    const std::vector<std::uint8_t> expected = {
        1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,              // pickup, drop, ride seconds
        0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // 1.0
        0, 0, 0, 0, 0, 0, 0x00, 0xC0,                    // -2.0
        4, 0, 0, 0, 0x04, 0x03, 0x02, 0x01};             // pre and post walk seconds
    ASSERT_EQ(buffer.size(), RentalToken::ENCODED_SIZE);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.bytes().begin(), buffer.bytes().end()), expected);

    codec::Decoder in(buffer.bytes());
    EXPECT_EQ(RentalToken::decode(in), token);
    // Three fields of 4 bytes, two of 8 and two of 4 make 36, so 35 bytes leave the last field one
    // short.
    codec::Decoder short_input(buffer.bytes().first(35));
    EXPECT_THROW(RentalToken::decode(short_input), codec::DecodeError);
}

TEST(RentalToken, MapKeysAreDirected) {
    RentalTokens tokens;
    tokens[{StopIdx(1), StopIdx(2)}] = RentalToken{.ride_seconds = 61};
    EXPECT_TRUE(tokens.contains({StopIdx(1), StopIdx(2)}));
    EXPECT_FALSE(tokens.contains({StopIdx(2), StopIdx(1)}));
}

}  // namespace
}  // namespace tarnio::mode_transfers
