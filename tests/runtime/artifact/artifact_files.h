#pragma once
// Helpers of the artifact tests: a scratch directory, whole-file reads and
// writes, and patching a field of a saved file with its CRCs made good
// again, so a test reaches the checks behind the checksums.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "runtime/artifact/container.h"

namespace tarnio::artifact::testing {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnio-artifact-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        return names;
    }

private:
    std::filesystem::path path_;
};

// The text of what f throws, or "no error".
inline std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Recomputes both section CRCs of a network artifact in place.
inline void fix_crcs(std::vector<std::uint8_t>& file) {
    const SectionEntries e = parse_header("fix", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    const std::uint64_t l = header_size(library_version().size()) - 62;
    const auto record = std::span(file).subspan(e.record_offset, e.record_length);
    const auto streets = std::span(file).subspan(e.streets_offset, e.streets_length);
    codec::detail::store_le(crc32(record), file.data() + 18 + l + 18);
    codec::detail::store_le(crc32(streets), file.data() + 40 + l + 18);
}

}  // namespace tarnio::artifact::testing
