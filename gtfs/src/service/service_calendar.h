#pragma once
// Which GTFS service runs on which date. Every service of the merged feed,
// keyed by (feed index, service_id), gets a dense row; timetable trips carry
// their row and routing requests one flag per row and date.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "model/dates.h"
#include "model/feed.h"

namespace tarnio::gtfs {

// The calendar.txt part of one service.
struct WeeklyPattern {
    WeekDays days{};
    // Both inclusive.
    Date start{};
    Date end{};

    bool operator==(const WeeklyPattern&) const = default;
};

// One calendar_dates.txt entry: the service runs on `date` (added) or not
// (removed).
struct ServiceException {
    Date date{};
    bool runs = false;

    bool operator==(const ServiceException&) const = default;
};

struct ServiceKey {
    FeedIndex feed = 0;
    std::string service_id;

    bool operator==(const ServiceKey&) const = default;
};

class ServiceCalendar {
public:
    // Rows in the order services are first met: calendar.txt records, then
    // calendar_dates.txt records, then trips. The last calendar.txt record of
    // a service wins; exceptions are sorted by date, removed before added.
    static ServiceCalendar from_feed(const Feed& feed);

    // The row of a service, adding it (no pattern, no exceptions, so it
    // never runs) when it is new.
    std::uint32_t intern(FeedIndex feed, std::string_view service_id);

    std::optional<std::uint32_t> index(FeedIndex feed, std::string_view service_id) const;

    // Whether the service of `row` runs on `date`: a dated exception decides
    // first (removed wins over added), then the weekly pattern within its
    // inclusive period. Does not allocate. `row` must be below
    // service_count() (InternalError otherwise).
    bool runs_on(std::uint32_t row, Date date) const;

    // The earliest and latest date any service can run: starts and ends of
    // patterns with a non-empty period and some day set, and added dates.
    // Removed dates are not considered, so these are candidate bounds.
    std::optional<std::pair<Date, Date>> date_bounds() const;

    std::size_t service_count() const noexcept { return patterns_.size(); }
    const ServiceKey& service_key(std::uint32_t row) const;
    const std::vector<std::optional<WeeklyPattern>>& patterns() const noexcept { return patterns_; }
    const std::vector<std::vector<ServiceException>>& exceptions() const noexcept { return exceptions_; }

    // The record encoding: the (feed, service_id, row) entries, written in
    // row order so that equal calendars give equal bytes; then the optional
    // pattern of each row; then each row's exceptions.
    void serialize(codec::Encoder& out) const;

    // Accepts the entries in any order. Fails with codec::DecodeError when
    // the entries do not number the rows 0..n-1 exactly once each, or when
    // patterns and exceptions do not have one element per row.
    static ServiceCalendar deserialize(codec::Decoder& in);

    bool operator==(const ServiceCalendar& other) const {
        return row_keys_ == other.row_keys_ && patterns_ == other.patterns_ && exceptions_ == other.exceptions_;
    }

private:
    struct KeyView {
        FeedIndex feed;
        std::string_view service_id;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(KeyView key) const noexcept;
        std::size_t operator()(const ServiceKey& key) const noexcept { return (*this)(KeyView{key.feed, key.service_id}); }
    };
    struct KeyEqual {
        using is_transparent = void;
        static KeyView view(const ServiceKey& key) noexcept { return {key.feed, key.service_id}; }
        static KeyView view(KeyView key) noexcept { return key; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return view(a).feed == view(b).feed && view(a).service_id == view(b).service_id;
        }
    };

    void add_row(ServiceKey key);

    std::unordered_map<ServiceKey, std::uint32_t, KeyHash, KeyEqual> service_rows_;
    // The key of each row, in row order: the deterministic view of the map.
    std::vector<ServiceKey> row_keys_;
    std::vector<std::optional<WeeklyPattern>> patterns_;
    std::vector<std::vector<ServiceException>> exceptions_;
};

}  // namespace tarnio::gtfs
