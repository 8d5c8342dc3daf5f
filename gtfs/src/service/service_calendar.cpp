/*
 * Gives each (feed, service_id) pair a dense row number and answers, per row and date, whether the
 * service runs. The map from key to row, the row keys, the patterns and the exception lists grow
 * together in add_row, so one row number indexes all three vectors. A calendar is built either
 * from feed records, where exceptions are sorted once every record is in, or from its encoded
 * form, where rows are checked before they are placed. Queries then only read these vectors.
 */
#include "service/service_calendar.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "support/errors.h"

namespace tarnio::gtfs {

// Stored keys and borrowed views both hash through here, so a lookup by view finds a stored key
// without building a string. Feed 0 adds nothing to the mix and leaves the text hash as it is.
std::size_t ServiceCalendar::KeyHash::operator()(KeyView key) const noexcept {
    const std::size_t text_hash = std::hash<std::string_view>{}(key.service_id);
    // Mix the feed in with an odd multiplier so that equal ids of different
    // feeds land apart.
    return text_hash ^ (std::size_t{key.feed} * 0x9E3779B97F4A7C15ULL);
}

// The key must not be present yet: emplace would keep the old row of a duplicate while the three
// vectors still grew. Both callers look the key up first.
void ServiceCalendar::add_row(ServiceKey key) {
    const auto row = static_cast<std::uint32_t>(row_keys_.size());
    require(row_keys_.size() < UINT32_MAX, "service rows fit in u32");
    // The map takes a copy, so this has to come before the key is moved into row_keys_.
    service_rows_.emplace(key, row);
    row_keys_.push_back(std::move(key));
    patterns_.emplace_back();
    exceptions_.emplace_back();
}

std::uint32_t ServiceCalendar::intern(FeedIndex feed, std::string_view service_id) {
    if (const auto row = index(feed, service_id)) return *row;
    add_row(ServiceKey{feed, std::string(service_id)});
    return static_cast<std::uint32_t>(row_keys_.size() - 1);
}

std::optional<std::uint32_t> ServiceCalendar::index(FeedIndex feed, std::string_view service_id) const {
    const auto found = service_rows_.find(KeyView{feed, service_id});
    if (found == service_rows_.end()) return std::nullopt;
    return found->second;
}

ServiceCalendar ServiceCalendar::from_feed(const Feed& feed) {
    ServiceCalendar calendar;
    for (const Calendar& record : feed.calendars) {
        const std::uint32_t row = calendar.intern(record.feed, record.service_id);
        calendar.patterns_[row] = WeeklyPattern{record.days, record.start_date, record.end_date};
    }
    for (const CalendarDate& record : feed.calendar_dates) {
        const std::uint32_t row = calendar.intern(record.feed, record.service_id);
        // Repeated records are all kept here; the sort below settles which one decides.
        calendar.exceptions_[row].push_back({record.date, record.exception_type == ExceptionType::Added});
    }
    // A service named only by trips still gets a row, so that every trip's service can be looked
    // up.
    for (const Trip& trip : feed.trips) calendar.intern(trip.feed, trip.service_id.view());
    // Removed (false) before added (true) on the same date, so that the first
    // match in runs_on lets removal win.
    for (auto& list : calendar.exceptions_) {
        // For example, an added and then a removed entry for one date end up as removed, added,
        // and runs_on returns false at the first of them.
        std::stable_sort(list.begin(), list.end(), [](const ServiceException& a, const ServiceException& b) {
            if (a.date != b.date) return a.date < b.date;
            return a.runs < b.runs;
        });
    }
    return calendar;
}

// An exception decides even outside the pattern's period, or when the row has no pattern at all.
bool ServiceCalendar::runs_on(std::uint32_t row, Date date) const {
    require(row < patterns_.size(), "service row is below the number of services");
    for (const ServiceException& exception : exceptions_[row]) {
        if (exception.date == date) return exception.runs;
    }
    const auto& pattern = patterns_[row];
    if (!pattern || date < pattern->start || date > pattern->end) return false;
    return pattern->days[weekday_from_monday(date)];
}

namespace {

// A pattern with an empty period or no day set never runs.
bool can_run(const WeeklyPattern& pattern) {
    const bool some_day = std::any_of(pattern.days.begin(), pattern.days.end(), [](bool day) { return day; });
    return some_day && pattern.start <= pattern.end;
}

}  // namespace

// Empty when nothing can run. A pattern for 1 to 30 June and a date added on 5 July give 1 June to
// 5 July; a removal on 30 June would not narrow that.
std::optional<std::pair<Date, Date>> ServiceCalendar::date_bounds() const {
    std::optional<std::pair<Date, Date>> bounds;
    const auto widen = [&bounds](Date first, Date last) {
        if (!bounds) {
            bounds.emplace(first, last);
            return;
        }
        bounds->first = std::min(bounds->first, first);
        bounds->second = std::max(bounds->second, last);
    };
    for (const auto& pattern : patterns_) {
        if (pattern && can_run(*pattern)) widen(pattern->start, pattern->end);
    }
    for (const auto& list : exceptions_) {
        for (const ServiceException& exception : list) {
            if (exception.runs) widen(exception.date, exception.date);
        }
    }
    return bounds;
}

const ServiceKey& ServiceCalendar::service_key(std::uint32_t row) const {
    require(row < row_keys_.size(), "service row is below the number of services");
    return row_keys_[row];
}

// The order of lists and fields here must match what deserialize and its helpers read.
void ServiceCalendar::serialize(codec::Encoder& out) const {
    out.write_count(row_keys_.size());
    for (std::size_t row = 0; row < row_keys_.size(); ++row) {
        out.write_u16(row_keys_[row].feed);
        out.write_text(row_keys_[row].service_id);
        out.write_u32(static_cast<std::uint32_t>(row));
    }
    out.write_list(patterns_, [](codec::Encoder& e, const std::optional<WeeklyPattern>& pattern) {
        e.write_optional(pattern, [](codec::Encoder& inner, const WeeklyPattern& p) {
            // The days are written without a count, so read_pattern must read exactly as many.
            for (const bool day : p.days) inner.write_bool(day);
            write_record_date(inner, p.start);
            write_record_date(inner, p.end);
        });
    });
    out.write_list(exceptions_, [](codec::Encoder& e, const std::vector<ServiceException>& list) {
        e.write_list(list, [](codec::Encoder& inner, const ServiceException& exception) {
            write_record_date(inner, exception.date);
            inner.write_bool(exception.runs);
        });
    });
}

namespace {

struct StoredEntry {
    ServiceKey key;
    std::uint32_t row;
};

WeeklyPattern read_pattern(codec::Decoder& in) {
    WeeklyPattern pattern;
    for (bool& day : pattern.days) day = in.read_bool();
    pattern.start = read_record_date(in);
    pattern.end = read_record_date(in);
    return pattern;
}

ServiceException read_exception(codec::Decoder& in) {
    ServiceException exception;
    exception.date = read_record_date(in);
    exception.runs = in.read_bool();
    return exception;
}

}  // namespace

ServiceCalendar ServiceCalendar::deserialize(codec::Decoder& in) {
    auto entries = in.read_list([](codec::Decoder& d) {
        StoredEntry entry;
        entry.key.feed = d.read_u16();
        entry.key.service_id = d.read_text();
        entry.row = d.read_u32();
        return entry;
    });
    auto patterns = in.read_list([](codec::Decoder& d) { return d.read_optional(read_pattern); });
    auto exceptions = in.read_list([](codec::Decoder& d) { return d.read_list(read_exception); });

    const std::size_t rows = entries.size();
    if (patterns.size() != rows || exceptions.size() != rows) {
        throw codec::DecodeError::invalid_data(fmt::format(
            "service calendar has {} services but {} patterns and {} exception lists", rows, patterns.size(),
            exceptions.size()));
    }
    // Place each key at its row; a row out of range or given twice would
    // leave another row without a key.
    std::vector<std::optional<ServiceKey>> keys(rows);
    for (StoredEntry& entry : entries) {
        // With as many entries as slots, refusing repeats and rows past the end means every slot
        // is filled, which the dereferences below depend on. With 3 services, rows 0, 2, 2 fail at
        // the third entry.
        if (entry.row >= rows || keys[entry.row]) {
            throw codec::DecodeError::invalid_data(
                fmt::format("service calendar row {} is out of range or repeated ({} services)", entry.row, rows));
        }
        keys[entry.row] = std::move(entry.key);
    }
    ServiceCalendar calendar;
    calendar.row_keys_.reserve(rows);
    for (auto& key : keys) {
        // Two different rows may still carry the same key, which the row check above does not
        // notice.
        if (calendar.index(key->feed, key->service_id)) {
            throw codec::DecodeError::invalid_data(
                fmt::format("service calendar lists service '{}' of feed {} twice", key->service_id, key->feed));
        }
        calendar.add_row(std::move(*key));
    }
    // Replaces the empty elements add_row appended, so it must follow the loop. The size check
    // above keeps both vectors as long as row_keys_, and the exceptions stay in their stored
    // order.
    calendar.patterns_ = std::move(patterns);
    calendar.exceptions_ = std::move(exceptions);
    return calendar;
}

}  // namespace tarnio::gtfs
