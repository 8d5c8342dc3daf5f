/*
 * Implements a buffered SHA-256 writer and the checked reading and writing of encoded values.
 * HashWriter collects small writes into blocks before passing them to OpenSSL, and finish() ends
 * its use. Text travels as a byte count followed by the bytes, and the decoder validates it as
 * UTF-8 before building a string. Malformed input is reported as a DecodeError, while digest
 * failures raise InternalError.
 */
#include "codec/codec.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "support/utf8.h"

namespace tarnio::codec {

DecodeError DecodeError::end_of_data() {
    return DecodeError(Kind::EndOfData, "io error: unexpected end of file");
}

DecodeError DecodeError::invalid_data(const std::string& message) {
    return DecodeError(Kind::InvalidData, message);
}

// ----------------------------------------------------------------------------
// HashWriter

void HashWriter::ContextDeleter::operator()(void* context) const noexcept {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

HashWriter::HashWriter() : context_(EVP_MD_CTX_new()) {
    // The null test must come first, as it keeps a failed allocation from reaching the
    // initialisation call.
    if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_.get()), EVP_sha256(), nullptr) != 1)
        throw InternalError("internal error: cannot start a SHA-256 digest");
}

// Despite the parameter's name, finish() also passes a shorter tail; the digest update accepts any
// length.
void HashWriter::compress(std::span<const std::uint8_t> whole_blocks) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_.get()), whole_blocks.data(), whole_blocks.size()) != 1)
        throw InternalError("internal error: SHA-256 digest update failed");
}

// Between calls fewer than BLOCK_BYTES bytes are pending. If BLOCK_BYTES were 64 with 10 bytes
// pending, a write of 150 would use 54 to fill the block, compress 64 straight from the input and
// keep the last 32.
void HashWriter::write_all(std::span<const std::uint8_t> bytes) {
    require(context_ != nullptr, "internal error: write to a finished SHA-256 digest");
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (bytes.empty()) return;
    if (pending_size_ != 0) {
        const std::size_t taken = std::min(bytes.size(), BLOCK_BYTES - pending_size_);
        std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
        pending_size_ += taken;
        bytes = bytes.subspan(taken);
        // The input ran out before the block was full, so the bytes wait for the next write or for
        // finish().
        if (pending_size_ < BLOCK_BYTES) return;
        compress(pending_);
        pending_size_ = 0;
    }
    const std::size_t whole = bytes.size() - bytes.size() % BLOCK_BYTES;
    if (whole != 0) compress(bytes.first(whole));
    const auto rest = bytes.subspan(whole);
    // Nothing is pending at this point, so the remainder, always shorter than a block, goes to the
    // start of the buffer.
    std::memcpy(pending_.data(), rest.data(), rest.size());
    pending_size_ = rest.size();
}

HashWriter::Digest HashWriter::finish() {
    require(context_ != nullptr, "internal error: SHA-256 digest finished twice");
    if (pending_size_ != 0) compress(std::span(pending_.data(), pending_size_));
    pending_size_ = 0;
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_.get()), digest.data(), &length) != 1 ||
        length != digest.size())
        throw InternalError("internal error: SHA-256 digest could not be finished");
    // Dropping the context marks the writer as finished: a later write_all() or finish() then
    // fails its require().
    context_.reset();
    return digest;
}

// ----------------------------------------------------------------------------
// Encoder

void Encoder::write_text(std::string_view text) {
    // The count is in bytes, not characters, and comes first because read_text() needs it to know
    // where the text ends.
    write_count(text.size());
    write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// ----------------------------------------------------------------------------
// Decoder

std::span<const std::uint8_t> Decoder::read_bytes(std::size_t count) {
    // Comparing with what is left avoids adding an arbitrary count to position_, which could wrap
    // around. On failure the position stays where it was.
    if (count > remaining()) throw DecodeError::end_of_data();
    // The result is a view into the input, not a copy, so it is valid only as long as the input
    // is.
    const auto bytes = bytes_.subspan(position_, count);
    position_ += count;
    return bytes;
}

// Other non-zero bytes are refused rather than read as true, so each value has exactly one
// accepted encoding.
bool Decoder::read_bool() {
    const std::uint8_t byte = read_u8();
    if (byte > 1)
        throw DecodeError::invalid_data(fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", byte));
    return byte == 1;
}

bool Decoder::read_tag() {
    const std::uint8_t tag = read_u8();
    if (tag > 1) throw DecodeError::invalid_data(fmt::format("tag for enum is not valid, found {}", tag));
    return tag == 1;
}

// With a variant_count of 4, indices 0 to 3 pass and 4 throws, so the caller can map the result
// without a range check of its own.
std::uint32_t Decoder::read_enum_index(std::uint32_t variant_count) {
    const std::uint32_t index = read_u32();
    if (index >= variant_count)
        throw DecodeError::invalid_data(fmt::format(
            "invalid value: integer `{}`, expected variant index 0 <= i < {}", index, variant_count));
    return index;
}

std::string Decoder::read_text() {
    const std::size_t length = read_count();
    // The length is checked against the remaining input here, before a string of that size is
    // allocated.
    const auto bytes = read_bytes(length);
    if (auto fault = utf8_fault(bytes))
        throw DecodeError::invalid_data("string is not valid utf8: " + *fault);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ----------------------------------------------------------------------------
// UTF-8 validation

std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes) {
    // The index stays at the start of a sequence, so the position in a message is that of the
    // faulty sequence's first byte. Empty input skips the loop and counts as valid.
    std::size_t index = 0;
    while (index < bytes.size()) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, index);
        if (sequence.cut_short) return fmt::format("incomplete utf-8 byte sequence from index {}", index);
        // A broken sequence is reported with its invalid prefix: the lead
        // alone, or the lead and the continuation bytes that fit.
        if (!sequence.valid)
            return fmt::format("invalid utf-8 sequence of {} bytes from index {}", sequence.length, index);
        index += sequence.length;
    }
    return std::nullopt;
}

}  // namespace tarnio::codec
