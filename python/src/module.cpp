#include <nanobind/nanobind.h>

namespace nb = nanobind;

NB_MODULE(_tarnio, m) {
    m.attr("__version__") = TARNIO_VERSION;
}
