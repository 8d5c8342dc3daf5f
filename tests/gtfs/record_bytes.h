#pragma once
// Builds expected record bytes field by field, so that byte goldens read
// like the record layout they check.
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "codec/codec.h"

namespace tarnio::gtfs::testing {

using Bytes = std::vector<std::uint8_t>;

class RecordBytes {
public:
    RecordBytes& u8(std::uint8_t value) { return fixed(value); }
    RecordBytes& u16(std::uint16_t value) { return fixed(value); }
    RecordBytes& i16(std::int16_t value) { return fixed(value); }
    RecordBytes& u32(std::uint32_t value) { return fixed(value); }
    RecordBytes& u64(std::uint64_t value) { return fixed(value); }
    RecordBytes& f32(float value) { return fixed(value); }
    RecordBytes& f64(double value) { return fixed(value); }
    // An absent optional value, or the tag of a present one.
    RecordBytes& none() { return u8(0); }
    RecordBytes& some() { return u8(1); }
    RecordBytes& text(std::string_view text) {
        u64(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    RecordBytes& append(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

    const Bytes& bytes() const { return bytes_; }

private:
    template <class T>
    RecordBytes& fixed(T value) {
        std::uint8_t out[sizeof(T)];
        codec::detail::store_le(value, out);
        bytes_.insert(bytes_.end(), out, out + sizeof(T));
        return *this;
    }

    Bytes bytes_;
};

// Encodes with the buffer and checks that the size counter agrees.
template <class Record>
Bytes encode_record(const Record& record) {
    codec::ByteBuffer buffer;
    codec::SizeCounter size;
    {
        codec::Encoder out(buffer);
        record.serialize(out);
    }
    {
        codec::Encoder out(size);
        record.serialize(out);
    }
    Bytes bytes = std::move(buffer).take();
    if (size.size() != bytes.size()) throw std::logic_error("size counter disagrees with the buffer");
    return bytes;
}

// Decodes a whole record; the decoder must end exactly at the last byte.
template <class Record>
Record decode_record(const Bytes& bytes) {
    codec::Decoder in(bytes);
    Record record = Record::deserialize(in);
    if (in.remaining() != 0) throw std::logic_error("record decoded without consuming all its bytes");
    return record;
}

}  // namespace tarnio::gtfs::testing
