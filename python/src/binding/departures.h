#pragma once
#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "runtime/options/options.h"

namespace tarnio::binding {

// A str is one departure; a list or tuple of str gives departure slots.
// Anything else is a TypeError naming both accepted forms.
options::Departures to_departures(nanobind::handle value);

template <>
struct Converter<options::Departures> {
    static options::Departures convert(nanobind::handle value) { return to_departures(value); }
};

}  // namespace tarnio::binding
