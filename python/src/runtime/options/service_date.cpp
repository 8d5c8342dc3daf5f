/*
 * Parses query dates and steps them back a day, turning a reported problem or a missing previous
 * day into a ValueError.
 */
#include "runtime/options/service_date.h"

#include <fmt/format.h>

#include "support/errors.h"

namespace tarnio::options {

Date parse_service_date(std::string_view text) {
    Date date{};
    // A null problem means the text was accepted.
    if (const char* problem = gtfs::record_date_problem(text, date))
        throw ValueError(fmt::format("invalid date '{}': {}", text, problem));
    return date;
}

Date previous_service_day(Date date) {
    if (date == gtfs::make_date(0, 1, 1)) throw ValueError("date '0000-01-01' has no previous day");
    return gtfs::add_days(date, -1);
}

}  // namespace tarnio::options
