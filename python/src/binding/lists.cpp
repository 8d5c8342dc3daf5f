/*
 * Appends one Python int per value; an empty vector gives an empty list.
 */
#include "binding/lists.h"

namespace tarnio::binding {

nanobind::list int_list(const std::vector<std::uint32_t>& values) {
    nanobind::list list;
    for (const std::uint32_t value : values) list.append(value);
    return list;
}

}  // namespace tarnio::binding
