#pragma once
// File system path arguments, converted the way Python's own open() does:
// a str, bytes or os.PathLike object, encoded with the file system encoding
// (so names that are not UTF-8 reach the file system unchanged), and an
// embedded null byte refused instead of silently cutting the path short.
#include <string>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arguments.h"

namespace tarnio::binding {

struct FilePath {
    std::string native;  // the bytes the file system sees
};

struct FilePaths {
    std::vector<std::string> native;
};

std::string to_native_path(nanobind::handle value);

template <>
struct Converter<FilePath> {
    static FilePath convert(nanobind::handle value) { return FilePath{to_native_path(value)}; }
};

template <>
struct Converter<FilePaths> {
    static FilePaths convert(nanobind::handle value) {
        return FilePaths{to_list<std::string>(value, to_native_path)};
    }
};

}  // namespace tarnio::binding
