// The record encoding of the Feed. Fields go out in declaration order with
// no names or padding; see codec/codec.h for the primitive forms.
#include <fmt/format.h>

#include "model/feed.h"

namespace tarnio::gtfs {
namespace {

using codec::Decoder;
using codec::Encoder;

// Both overloads pass the same text form to write_optional, so a std::string field and a
// SharedText field with equal content encode alike.
void write_optional_text(Encoder& out, const std::optional<std::string>& text) {
    out.write_optional(text, [](Encoder& e, const std::string& t) { e.write_text(t); });
}
void write_optional_text(Encoder& out, const std::optional<SharedText>& text) {
    out.write_optional(text, [](Encoder& e, const SharedText& t) { e.write_text(t.view()); });
}
void write_optional_bool(Encoder& out, const std::optional<bool>& value) {
    out.write_optional(value, [](Encoder& e, bool v) { e.write_bool(v); });
}
// T comes from the field's declared type here, while read_optional_fixed must be given T by hand.
// Changing a field's type therefore means changing the matching read call too, or the two sides no
// longer agree on the encoded form.
template <class T>
void write_optional_fixed(Encoder& out, const std::optional<T>& value) {
    out.write_optional(value, [](Encoder& e, T v) { e.write_fixed(v); });
}

std::optional<std::string> read_optional_text(Decoder& in) {
    return in.read_optional([](Decoder& d) { return d.read_text(); });
}
// Each decoded text gets a buffer of its own: runs of one template that shared a trip_id buffer
// before encoding no longer share it after decoding.
std::optional<SharedText> read_optional_shared_text(Decoder& in) {
    return in.read_optional([](Decoder& d) { return SharedText(d.read_text()); });
}
std::optional<bool> read_optional_bool(Decoder& in) {
    return in.read_optional([](Decoder& d) { return d.read_bool(); });
}
template <class T>
std::optional<T> read_optional_fixed(Decoder& in) {
    return in.read_optional([](Decoder& d) { return d.read_fixed<T>(); });
}

// Nothing in the output marks which field is which, so a write function and its read function must
// change together. Swapping agency_name and agency_timezone in one of them alone would still
// decode, with the two values exchanged.
void write_agency(Encoder& out, const Agency& agency) {
    out.write_u16(agency.feed);
    write_optional_text(out, agency.agency_id);
    out.write_text(agency.agency_name);
    out.write_text(agency.agency_timezone);
}
Agency read_agency(Decoder& in) {
    Agency agency;
    agency.feed = in.read_u16();
    agency.agency_id = read_optional_text(in);
    agency.agency_name = in.read_text();
    agency.agency_timezone = in.read_text();
    return agency;
}

void write_stop(Encoder& out, const Stop& stop) {
    out.write_u16(stop.feed);
    out.write_text(stop.stop_id);
    write_optional_text(out, stop.stop_code);
    write_optional_text(out, stop.stop_name);
    write_optional_fixed(out, stop.stop_lat);
    write_optional_fixed(out, stop.stop_lon);
    write_optional_text(out, stop.parent_station);
    // Absent is a state of its own beside true and false: merging lets a stop inherit from its
    // parent station just when its own value is absent.
    write_optional_bool(out, stop.wheelchair_boarding);
}
Stop read_stop(Decoder& in) {
    Stop stop;
    stop.feed = in.read_u16();
    stop.stop_id = in.read_text();
    stop.stop_code = read_optional_text(in);
    stop.stop_name = read_optional_text(in);
    stop.stop_lat = read_optional_fixed<double>(in);
    stop.stop_lon = read_optional_fixed<double>(in);
    stop.parent_station = read_optional_text(in);
    stop.wheelchair_boarding = read_optional_bool(in);
    return stop;
}

void write_route(Encoder& out, const Route& route) {
    out.write_u16(route.feed);
    out.write_text(route.route_id);
    write_optional_text(out, route.route_short_name);
    write_optional_text(out, route.route_long_name);
    out.write_fixed(route.route_type);
    write_optional_text(out, route.agency_id);
}
Route read_route(Decoder& in) {
    Route route;
    route.feed = in.read_u16();
    route.route_id = in.read_text();
    route.route_short_name = read_optional_text(in);
    route.route_long_name = read_optional_text(in);
    // Folding on read brings extended codes to their basic type: 109 becomes 2 and 715 becomes 3,
    // while 5 lies in no range and stays 5. Codes already folded map to themselves, so for them
    // this step changes nothing.
    route.route_type = normalize_route_type(in.read_fixed<std::int16_t>());
    route.agency_id = read_optional_text(in);
    return route;
}

void write_stop_time(Encoder& out, const model::StopTime& stop_time) {
    // An index into Feed::stops, not an identifier, so it has meaning only beside a stops list in
    // the same order.
    out.write_u32(stop_time.stop);
    write_optional_fixed(out, stop_time.arrival_time);
    write_optional_fixed(out, stop_time.departure_time);
    out.write_u32(stop_time.stop_sequence);
    write_optional_fixed(out, stop_time.shape_dist_traveled);
}
model::StopTime read_stop_time(Decoder& in) {
    model::StopTime stop_time;
    stop_time.stop = in.read_u32();
    stop_time.arrival_time = read_optional_fixed<std::uint32_t>(in);
    stop_time.departure_time = read_optional_fixed<std::uint32_t>(in);
    stop_time.stop_sequence = in.read_u32();
    stop_time.shape_dist_traveled = read_optional_fixed<float>(in);
    return stop_time;
}

void write_trip(Encoder& out, const Trip& trip) {
    out.write_u16(trip.feed);
    out.write_text(trip.trip_id.view());
    out.write_u32(trip.route);
    out.write_text(trip.service_id.view());
    write_optional_fixed(out, trip.direction_id);
    write_optional_text(out, trip.shape_id);
    write_optional_text(out, trip.trip_headsign);
    write_optional_bool(out, trip.bikes_allowed);
    write_optional_bool(out, trip.wheelchair_accessible);
    // The list goes out in its present order and read_trip does not sort it, so the stop times
    // must already be in stop_sequence order here.
    out.write_list(trip.stop_times, write_stop_time);
}
Trip read_trip(Decoder& in) {
    Trip trip;
    trip.feed = in.read_u16();
    trip.trip_id = SharedText(in.read_text());
    trip.route = in.read_u32();
    trip.service_id = SharedText(in.read_text());
    trip.direction_id = read_optional_fixed<std::uint8_t>(in);
    trip.shape_id = read_optional_shared_text(in);
    trip.trip_headsign = read_optional_shared_text(in);
    trip.bikes_allowed = read_optional_bool(in);
    trip.wheelchair_accessible = read_optional_bool(in);
    trip.stop_times = in.read_list(read_stop_time);
    return trip;
}

void write_calendar(Encoder& out, const Calendar& calendar) {
    out.write_u16(calendar.feed);
    out.write_text(calendar.service_id);
    // No count goes out with the flags; the reader fills as many as its own days array holds, so
    // the array's length is part of the format.
    for (const bool day : calendar.days) out.write_bool(day);
    write_record_date(out, calendar.start_date);
    write_record_date(out, calendar.end_date);
}
Calendar read_calendar(Decoder& in) {
    Calendar calendar;
    calendar.feed = in.read_u16();
    calendar.service_id = in.read_text();
    for (bool& day : calendar.days) day = in.read_bool();
    calendar.start_date = read_record_date(in);
    calendar.end_date = read_record_date(in);
    return calendar;
}

void write_calendar_date(Encoder& out, const CalendarDate& calendar_date) {
    out.write_u16(calendar_date.feed);
    out.write_text(calendar_date.service_id);
    write_record_date(out, calendar_date.date);
    // The enumerator's numeric value is what gets stored, so renumbering ExceptionType changes the
    // meaning of data already encoded.
    out.write_enum_index(static_cast<std::uint32_t>(calendar_date.exception_type));
}
CalendarDate read_calendar_date(Decoder& in) {
    CalendarDate calendar_date;
    calendar_date.feed = in.read_u16();
    calendar_date.service_id = in.read_text();
    calendar_date.date = read_record_date(in);
    calendar_date.exception_type = static_cast<ExceptionType>(in.read_enum_index(2));
    return calendar_date;
}

void write_feed_info(Encoder& out, const FeedInfo& info) {
    out.write_u16(info.feed);
    out.write_text(info.feed_publisher_name);
    write_optional_text(out, info.feed_version);
}
FeedInfo read_feed_info(Decoder& in) {
    FeedInfo info;
    info.feed = in.read_u16();
    info.feed_publisher_name = in.read_text();
    info.feed_version = read_optional_text(in);
    return info;
}

}  // namespace

void write_record_date(Encoder& out, Date date) { out.write_text(format_record_date(date)); }

Date read_record_date(Decoder& in) {
    const std::string text = in.read_text();
    const auto date = parse_record_date(text);
    // Text that does not parse as a date ends the whole decoding: the exception passes through the
    // calendar readers and Feed::deserialize, and no partial Feed is returned.
    if (!date) throw codec::DecodeError::invalid_data(fmt::format("invalid date '{}', expected YYYY-MM-DD", text));
    return *date;
}

// List order matters, because trips refer to routes, and stop times to stops, by position. The
// notes gathered while merging (skipped_frequencies, frequency_notes, zero_length_windows) are not
// written, so they do not survive a round trip.
void Feed::serialize(Encoder& out) const {
    out.write_list(agencies, write_agency);
    out.write_list(stops, write_stop);
    out.write_list(routes, write_route);
    out.write_list(trips, write_trip);
    out.write_list(calendars, write_calendar);
    out.write_list(calendar_dates, write_calendar_date);
    out.write_list(feed_info, write_feed_info);
    out.write_u16(feed_count);
}

// Reads the lists in the order serialize wrote them, one statement each, since the decoder's
// position is the only thing that tells them apart. Reading ends after feed_count, and any input
// beyond it is left in the decoder.
Feed Feed::deserialize(Decoder& in) {
    Feed feed;
    feed.agencies = in.read_list(read_agency);
    feed.stops = in.read_list(read_stop);
    feed.routes = in.read_list(read_route);
    feed.trips = in.read_list(read_trip);
    feed.calendars = in.read_list(read_calendar);
    feed.calendar_dates = in.read_list(read_calendar_date);
    feed.feed_info = in.read_list(read_feed_info);
    feed.feed_count = in.read_u16();
    return feed;
}

}  // namespace tarnio::gtfs
