#include "csv/writer.h"

namespace tarnio::gtfs::csv {

void Writer::write_row(std::span<const std::string_view> fields) {
    // A lone empty field would otherwise write a blank line, which readers
    // skip: quote it so that the row survives.
    if (fields.size() == 1 && fields.front().empty()) {
        text_ += "\"\"\n";
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) text_ += ',';
        write_field(fields[i]);
    }
    text_ += '\n';
}

void Writer::write_field(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        text_ += field;
        return;
    }
    text_ += '"';
    for (const char c : field) {
        if (c == '"') text_ += '"';
        text_ += c;
    }
    text_ += '"';
}

}  // namespace tarnio::gtfs::csv
