#pragma once
// Service dates of queries: "YYYY-MM-DD" with exactly four, two and two
// digits, naming a real date. Years 0000 to 9999 are representable, so
// 0000-01-01 is the one date without a previous day.
#include <string_view>

#include "model/dates.h"

namespace tarnio::options {

using Date = gtfs::Date;

// Fails with "invalid date '<text>': <reason>".
Date parse_service_date(std::string_view text);

// The calendar day before; fails with "date '<date>' has no previous day"
// at the earliest representable date.
Date previous_service_day(Date date);

}  // namespace tarnio::options
