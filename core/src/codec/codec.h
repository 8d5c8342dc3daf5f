#pragma once
// The binary record codec of every saved model type.
//
// A record is its fields in declaration order with no names, tags or
// padding: fixed-width little-endian integers and IEEE floats (written byte
// by byte from their bit patterns, so NaN payloads survive), a u64 count
// before every list, a u64 byte length before UTF-8 text, one tag byte
// (0 absent, 1 present) before an optional value, booleans as one byte 0 or
// 1, enumerations as their u32 variant index.
//
// Writing goes through an Encoder over any ByteSink. The same encoding code
// feeds all three sinks, so they see identical bytes:
//
//     void encode_fields(codec::Encoder& out) {
//         out.write_u32(stop_count);
//         out.write_values(metres);                          // count + f64s
//         out.write_records<8>(times, [](codec::RecordWriter& w, const StopTime& t) {
//             w.put(t.arrival); w.put(t.departure); });       // count + 8-byte records
//         out.write_list(names, [](codec::Encoder& e, const std::string& n) { e.write_text(n); });
//         out.write_optional(maybe_set, [](codec::Encoder& e, const Set& s) { s.encode(e); });
//     }
//     codec::SizeCounter size;  { codec::Encoder out(size); encode_fields(out); }
//     codec::ByteBuffer buffer; buffer.reserve(size.size());
//     { codec::Encoder out(buffer); encode_fields(out); }    // buffer.size() == size.size()
//     codec::HashWriter digest; { codec::Encoder out(digest); encode_fields(out); }
//     HashWriter::Digest sha256 = digest.finish();
//
// Reading goes through a Decoder over a byte span; every failure throws
// DecodeError (a ValueError) with the message the loader reports:
//
//     codec::Decoder in(buffer.bytes());
//     std::uint32_t stop_count = in.read_u32();
//     std::vector<double> metres = in.read_values<double>();
//     auto times = in.read_records<8>([](codec::RecordReader& r) {
//         return StopTime{r.get<std::uint32_t>(), r.get<std::uint32_t>()}; });
//     auto names = in.read_list([](codec::Decoder& d) { return d.read_text(); });
//     auto set = in.read_optional([](codec::Decoder& d) { return Set::decode(d); });
//
// A saved type offers `void encode(codec::Encoder&) const` and
// `static T decode(codec::Decoder&)`. A stored list count is never trusted
// for allocation: fixed-width lists are checked against the bytes left
// before anything is allocated, other lists reserve at most MAX_RESERVE_BYTES
// ahead and grow as their elements actually decode.
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/errors.h"

namespace tarnio::codec {

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "counts are stored as u64 and held as size_t");

// The most memory a decoder sets aside for a list before its elements arrive.
inline constexpr std::size_t MAX_RESERVE_BYTES = std::size_t{1} << 20;

// ----------------------------------------------------------------------------
// Errors

// A record that cannot be read: it ends early or holds a value that does not
// decode. The message is what the artifact loader reports to the caller.
class DecodeError : public ValueError {
public:
    enum class Kind { EndOfData, InvalidData };

    DecodeError(Kind kind, const std::string& message) : ValueError(message), kind_(kind) {}

    static DecodeError end_of_data();
    static DecodeError invalid_data(const std::string& message);

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// ----------------------------------------------------------------------------
// Sinks

// Where encoded bytes go. A sink reports failure by throwing; the first
// failure stops the encoding.
class ByteSink {
public:
    virtual void write_all(std::span<const std::uint8_t> bytes) = 0;

protected:
    ByteSink() = default;
    ByteSink(const ByteSink&) = default;
    ByteSink(ByteSink&&) = default;
    ByteSink& operator=(const ByteSink&) = default;
    ByteSink& operator=(ByteSink&&) = default;
    ~ByteSink() = default;
};

// A growable in-memory buffer.
class ByteBuffer final : public ByteSink {
public:
    void write_all(std::span<const std::uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    void reserve(std::size_t capacity) { bytes_.reserve(capacity); }
    std::size_t size() const noexcept { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    std::vector<std::uint8_t> take() && noexcept { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Counts the bytes an encoding would take, without keeping them; lets a
// writer size its buffer exactly before encoding into it.
class SizeCounter final : public ByteSink {
public:
    void write_all(std::span<const std::uint8_t> bytes) override { size_ += bytes.size(); }

    std::uint64_t size() const noexcept { return size_; }

private:
    std::uint64_t size_ = 0;
};

// A running SHA-256 digest (OpenSSL EVP) of everything written to it. Bytes
// are gathered into whole 64-byte blocks before they reach the digest, so
// that many small writes cost about as much as one large one; the digest is
// the same however the input is cut into writes. Never fails on write.
class HashWriter final : public ByteSink {
public:
    static constexpr std::size_t BLOCK_BYTES = 64;
    using Digest = std::array<std::uint8_t, 32>;

    HashWriter();

    void write_all(std::span<const std::uint8_t> bytes) override;

    // Completes the digest (standard padding and length). The writer is
    // spent afterwards; any further use is an internal error.
    Digest finish();

private:
    struct ContextDeleter {
        void operator()(void* context) const noexcept;
    };
    void compress(std::span<const std::uint8_t> whole_blocks);

    std::unique_ptr<void, ContextDeleter> context_;
    std::array<std::uint8_t, BLOCK_BYTES> pending_{};
    std::size_t pending_size_ = 0;
};

// ----------------------------------------------------------------------------
// Fixed-width values

namespace detail {

template <class T>
concept FixedWidth = std::is_arithmetic_v<T> && !std::same_as<T, bool> && (sizeof(T) == 1 || sizeof(T) == 2 ||
                                                                           sizeof(T) == 4 || sizeof(T) == 8);

template <std::size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> { using type = std::uint8_t; };
template <>
struct UnsignedOfSize<2> { using type = std::uint16_t; };
template <>
struct UnsignedOfSize<4> { using type = std::uint32_t; };
template <>
struct UnsignedOfSize<8> { using type = std::uint64_t; };

// Writes the little-endian bytes of value's bit pattern at out.
template <FixedWidth T>
constexpr void store_le(T value, std::uint8_t* out) noexcept {
    using Bits = typename UnsignedOfSize<sizeof(T)>::type;
    const auto bits = std::bit_cast<Bits>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <FixedWidth T>
constexpr T load_le(const std::uint8_t* in) noexcept {
    using Bits = typename UnsignedOfSize<sizeof(T)>::type;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<Bits>(bits | (Bits{in[i]} << (8 * i)));
    return std::bit_cast<T>(bits);
}

struct Identity {
    template <class T>
    constexpr T operator()(T value) const noexcept {
        return value;
    }
};

}  // namespace detail

// Cursors over one fixed-size record inside a list of them (see
// Encoder::write_records and Decoder::read_records).
class RecordWriter {
public:
    explicit RecordWriter(std::uint8_t* out) noexcept : out_(out) {}
    template <detail::FixedWidth T>
    void put(T value) noexcept {
        detail::store_le(value, out_ + written_);
        written_ += sizeof(T);
    }
    std::size_t written() const noexcept { return written_; }

private:
    std::uint8_t* out_;
    std::size_t written_ = 0;
};

class RecordReader {
public:
    explicit RecordReader(const std::uint8_t* in) noexcept : in_(in) {}
    template <detail::FixedWidth T>
    T get() noexcept {
        const T value = detail::load_le<T>(in_ + read_);
        read_ += sizeof(T);
        return value;
    }
    std::size_t read() const noexcept { return read_; }

private:
    const std::uint8_t* in_;
    std::size_t read_ = 0;
};

// ----------------------------------------------------------------------------
// Encoder

class Encoder {
public:
    explicit Encoder(ByteSink& sink) noexcept : sink_(&sink) {}

    void write_bytes(std::span<const std::uint8_t> bytes) { sink_->write_all(bytes); }

    void write_u8(std::uint8_t value) { write_fixed(value); }
    void write_u16(std::uint16_t value) { write_fixed(value); }
    void write_u32(std::uint32_t value) { write_fixed(value); }
    void write_u64(std::uint64_t value) { write_fixed(value); }
    void write_i32(std::int32_t value) { write_fixed(value); }
    void write_i64(std::int64_t value) { write_fixed(value); }
    void write_f32(float value) { write_fixed(value); }
    void write_f64(double value) { write_fixed(value); }
    void write_bool(bool value) { write_u8(value ? 1 : 0); }

    // The u64 count before a list.
    void write_count(std::size_t count) { write_u64(static_cast<std::uint64_t>(count)); }
    // The u64 byte length, then the bytes as stored.
    void write_text(std::string_view text);
    void write_enum_index(std::uint32_t index) { write_u32(index); }
    // The tag byte before an optional value: 1 when present, 0 when absent.
    void write_tag(bool present) { write_u8(present ? 1 : 0); }

    template <detail::FixedWidth T>
    void write_fixed(T value) {
        std::array<std::uint8_t, sizeof(T)> bytes{};
        detail::store_le(value, bytes.data());
        sink_->write_all(bytes);
    }

    // A list of fixed-width values: the count, then each element's
    // projection, as records of one value each (staged in chunks like
    // write_records, so a long list costs a handful of sink writes).
    template <class Range, class Project = detail::Identity>
    void write_values(const Range& values, Project project = {}) {
        using T = std::remove_cvref_t<decltype(project(*std::begin(values)))>;
        static_assert(detail::FixedWidth<T>, "write_values needs fixed-width elements");
        write_records<sizeof(T)>(values, [&](RecordWriter& writer, const auto& value) {
            writer.put(static_cast<T>(project(value)));
        });
    }

    // A list of records of RecordBytes bytes each, e.g. a struct of two u32:
    //     out.write_records<8>(times, [](RecordWriter& w, const StopTime& t) {
    //         w.put(t.arrival); w.put(t.departure); });
    // Records are staged in chunks so a long list costs a handful of sink
    // writes; fill must put exactly RecordBytes.
    template <std::size_t RecordBytes, class Range, class Fill>
    void write_records(const Range& records, Fill&& fill) {
        static_assert(RecordBytes > 0 && RecordBytes <= 256);
        write_count(static_cast<std::size_t>(std::size(records)));
        std::array<std::uint8_t, 4096> chunk{};
        std::size_t used = 0;
        for (const auto& record : records) {
            if (used + RecordBytes > chunk.size()) {
                sink_->write_all(std::span(chunk.data(), used));
                used = 0;
            }
            RecordWriter writer(chunk.data() + used);
            fill(writer, record);
            require(writer.written() == RecordBytes, "internal error: record written with the wrong size");
            used += RecordBytes;
        }
        if (used != 0) sink_->write_all(std::span(chunk.data(), used));
    }

    // A list of anything: the count, then write_element(encoder, element)
    // for each element in order.
    template <class Range, class WriteElement>
    void write_list(const Range& elements, WriteElement&& write_element) {
        write_count(static_cast<std::size_t>(std::size(elements)));
        for (const auto& element : elements) write_element(*this, element);
    }

    // An optional value (std::optional or a pointer-like holder): the tag
    // byte, then write_value(encoder, value) when present.
    template <class Maybe, class WriteValue>
    void write_optional(const Maybe& maybe, WriteValue&& write_value) {
        write_tag(static_cast<bool>(maybe));
        if (maybe) write_value(*this, *maybe);
    }

private:
    ByteSink* sink_;
};

// ----------------------------------------------------------------------------
// Decoder

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    std::size_t position() const noexcept { return position_; }
    std::size_t remaining() const noexcept { return bytes_.size() - position_; }

    // The next count bytes, as a view into the decoded span.
    std::span<const std::uint8_t> read_bytes(std::size_t count);

    std::uint8_t read_u8() { return read_fixed<std::uint8_t>(); }
    std::uint16_t read_u16() { return read_fixed<std::uint16_t>(); }
    std::uint32_t read_u32() { return read_fixed<std::uint32_t>(); }
    std::uint64_t read_u64() { return read_fixed<std::uint64_t>(); }
    std::int32_t read_i32() { return read_fixed<std::int32_t>(); }
    std::int64_t read_i64() { return read_fixed<std::int64_t>(); }
    float read_f32() { return read_fixed<float>(); }
    double read_f64() { return read_fixed<double>(); }
    // One byte that must be 0 or 1.
    bool read_bool();

    std::size_t read_count() { return static_cast<std::size_t>(read_u64()); }
    // A u64 byte length, then that many bytes, which must be valid UTF-8.
    std::string read_text();
    // A u32 variant index, which must be below variant_count.
    std::uint32_t read_enum_index(std::uint32_t variant_count);
    // The tag byte before an optional value: true when present.
    bool read_tag();

    template <detail::FixedWidth T>
    T read_fixed() {
        return detail::load_le<T>(read_bytes(sizeof(T)).data());
    }

    // A list written by write_values. The count is checked against the bytes
    // left before anything is allocated.
    template <detail::FixedWidth T>
    std::vector<T> read_values() {
        return read_values_as<T>(detail::Identity{});
    }

    // A list of fixed-width values read as some other type, e.g. strong
    // indices: make(value) builds each element.
    template <detail::FixedWidth T, class Make>
    auto read_values_as(Make&& make) {
        using Element = std::remove_cvref_t<decltype(make(T{}))>;
        const std::size_t count = read_count();
        if (count > remaining() / sizeof(T)) throw DecodeError::end_of_data();
        const std::uint8_t* in = read_bytes(count * sizeof(T)).data();
        std::vector<Element> elements;
        elements.reserve(count);
        for (std::size_t i = 0; i < count; ++i) elements.push_back(make(detail::load_le<T>(in + i * sizeof(T))));
        return elements;
    }

    // A list written by write_records: make(reader) builds each element from
    // its RecordBytes bytes. The count is checked against the bytes left
    // before anything is allocated.
    template <std::size_t RecordBytes, class Make>
    auto read_records(Make&& make) {
        using Element = std::remove_cvref_t<decltype(make(std::declval<RecordReader&>()))>;
        const std::size_t count = read_count();
        if (count > remaining() / RecordBytes) throw DecodeError::end_of_data();
        const std::uint8_t* in = read_bytes(count * RecordBytes).data();
        std::vector<Element> elements;
        elements.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            RecordReader reader(in + i * RecordBytes);
            elements.push_back(make(reader));
            require(reader.read() == RecordBytes, "internal error: record read with the wrong size");
        }
        return elements;
    }

    // A list written by write_list: read_element(decoder) per element.
    template <class ReadElement>
    auto read_list(ReadElement&& read_element) {
        using Element = std::remove_cvref_t<decltype(read_element(*this))>;
        const std::size_t count = read_count();
        std::vector<Element> elements;
        elements.reserve(bounded_reserve<Element>(count));
        for (std::size_t i = 0; i < count; ++i) elements.push_back(read_element(*this));
        return elements;
    }

    // An optional value written by write_optional.
    template <class ReadValue>
    auto read_optional(ReadValue&& read_value) {
        using Value = std::remove_cvref_t<decltype(read_value(*this))>;
        if (!read_tag()) return std::optional<Value>();
        return std::optional<Value>(read_value(*this));
    }

    // How many elements to set aside ahead for a stored count.
    template <class Element>
    static std::size_t bounded_reserve(std::size_t count) noexcept {
        constexpr std::size_t most = MAX_RESERVE_BYTES / sizeof(Element) > 0 ? MAX_RESERVE_BYTES / sizeof(Element) : 1;
        return count < most ? count : most;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Checks that bytes are UTF-8 and describes the first fault the way the
// loader reports it ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 5"); nullopt when valid.
std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes);

}  // namespace tarnio::codec
