/*
 * Tries the accepted forms in turn, str first, and reports a value that fits neither in one
 * TypeError.
 */
#include "binding/departures.h"

#include <string>

#include "binding/convert.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

options::Departures to_departures(nb::handle value) {
    if (PyUnicode_Check(value.ptr())) return {to_text(value)};
    std::string many_failure;
    try {
        return {to_text_list(value)};
    } catch (const TypeError& e) {
        // Copied because e ends with this handler; an exception of another type leaves the
        // function as it is.
        many_failure = e.what();
    }
    const std::string type = type_name_of(value);
    throw TypeError("failed to extract enum Departures ('str | list[str]')\n"
                    "- variant One (str): TypeError: '" + type + "' object cannot be converted to 'PyString'\n"
                    "- variant Many (list[str]): TypeError: " + many_failure);
}

}  // namespace tarnio::binding
