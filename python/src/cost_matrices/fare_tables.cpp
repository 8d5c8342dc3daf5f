/*
 * Converts a Python dictionary into the fare tables used for pricing, checking shapes and index
 * ranges before a table object is built. Every key is read through lookup, which names a missing
 * one, and the item specialisations convert the value found. fare_tables then picks the zone form
 * or the rule form by the keys present. The code calls the Python C API throughout, so the
 * interpreter lock must be held, and a failed call is turned into a C++ exception at once.
 */
#include "cost_matrices/fare_tables.h"

#include <string>
#include <utility>

#include "binding/convert.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

FaresDict Converter<FaresDict>::convert(nb::handle value) {
    // Dictionary subclasses pass; other mappings are refused, since the lookups use the PyDict
    // functions.
    if (!PyDict_Check(value.ptr()))
        throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyDict'");
    return FaresDict{value};
}

std::optional<FaresDict> Converter<std::optional<FaresDict>>::convert(nb::handle value) {
    // Only None means no fares. An empty dictionary goes on to rule_tables and fails there on the
    // missing "route_type".
    if (value.is_none()) return std::nullopt;
    return Converter<FaresDict>::convert(value);
}

namespace fare_tables {
namespace {

// A Python bool or a NumPy bool scalar; the integers 0 and 1 are refused so
// that a list of flags cannot be mistaken for a list of counts.
bool is_numpy_bool(nb::handle value) {
    if (PyBool_Check(value.ptr())) return false;
    const std::string type = type_name_of(value);
    // NumPy has used both names for its boolean scalar. Other classes may share them, so the
    // module is compared as well.
    if (type != "bool" && type != "bool_") return false;
    const nb::object module = nb::getattr(value.type(), "__module__", nb::none());
    return PyUnicode_Check(module.ptr()) && to_text(module) == "numpy";
}

bool to_flag(nb::handle value) {
    if (is_numpy_bool(value)) {
        // PyObject_IsTrue returns -1 when the truth test itself raises, which must not be read as
        // true.
        const int truth = PyObject_IsTrue(value.ptr());
        if (truth < 0) rethrow_python_error();
        return truth != 0;
    }
    return to_bool(value);
}

}  // namespace

// Returns a borrowed reference that is valid while the dictionary keeps the entry, so callers
// convert it straight away.
nb::handle lookup(FaresDict fares, const char* key) {
    PyObject* value = PyDict_GetItemString(fares.dict.ptr(), key);
    if (value == nullptr) {
        // A null result with an exception pending passes that exception on; without one the key is
        // absent.
        if (PyErr_Occurred()) rethrow_python_error();
        throw ValueError(std::string("fare tables are missing \"") + key + "\"");
    }
    return value;
}

template <>
Bools item<Bools>(FaresDict fares, const char* key) {
    // The lookup runs before the conversion, so an absent key is reported by name and not as a
    // type error. Flags go through to_flag to admit NumPy booleans.
    return to_list<bool>(lookup(fares, key), to_flag);
}
template <>
Floats item<Floats>(FaresDict fares, const char* key) {
    return to_f64_list(lookup(fares, key));
}
template <>
U32s item<U32s>(FaresDict fares, const char* key) {
    return to_list<std::uint32_t>(lookup(fares, key), to_u32);
}
template <>
double item<double>(FaresDict fares, const char* key) {
    return to_f64(lookup(fares, key));
}
template <>
std::uint32_t item<std::uint32_t>(FaresDict fares, const char* key) {
    return to_u32(lookup(fares, key));
}

}  // namespace fare_tables

namespace cost_matrices {
namespace {

// A Python int in [0, 2**128) as a zone set, through the public C API only
// (low 64 bits masked off, the high 64 bits by a shift): a negative value
// or one of 2**128 or more is an OverflowError.
fares::ZoneSet to_zone_set(nb::handle value) {
    // Takes any object with __index__, including NumPy integers, and refuses floats.
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) rethrow_python_error();
    const nb::object whole = nb::steal(index);
    const nb::object shift = nb::steal(PyLong_FromLong(64));
    PyObject* shifted = PyNumber_Rshift(whole.ptr(), shift.ptr());
    if (shifted == nullptr) rethrow_python_error();
    const nb::object high_part = nb::steal(shifted);
    const unsigned long long high = PyLong_AsUnsignedLongLong(high_part.ptr());
    // The all-ones value is both the error mark and a valid upper half, so the pending exception
    // tells them apart. A negative number stays negative after the shift and 2**128 becomes 2**64,
    // so both fail here.
    if (high == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw OverflowError("zone set out of range: it must lie in [0, 2**128)");
    }
    // The mask variant drops the higher bits without an overflow error: 2**64 + 5 splits into a
    // high part of 1 and a low part of 5.
    const unsigned long long low = PyLong_AsUnsignedLongLongMask(whole.ptr());
    if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) rethrow_python_error();
    return fares::ZoneSet::from_bits(low, high);
}

// (price, zones, validity, max_legs): a tuple of exactly four.
fares::ZoneProduct to_product(nb::handle value) {
    if (!PyTuple_Check(value.ptr()))
        throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyTuple'");
    const Py_ssize_t size = PyTuple_Size(value.ptr());
    if (size != 4)
        throw TypeError("expected tuple of length 4, but got tuple of length " + std::to_string(size));
    // PyTuple_GetItem returns a borrowed reference, and the length check above keeps indexes 0 to
    // 3 in range.
    const auto field = [&](Py_ssize_t i) { return nb::handle(PyTuple_GetItem(value.ptr(), i)); };
    fares::ZoneProduct product;
    product.price = to_f64(field(0));
    product.zones = to_zone_set(field(1));
    product.validity = to_f64(field(2));
    product.max_legs = to_u32(field(3));
    return product;
}

fares::FareTables zone_tables(FaresDict fares, std::uint32_t stop_count) {
    std::vector<std::uint32_t> stop_zone = fare_tables::item<fare_tables::U32s>(fares, "stop_zone");
    if (stop_zone.size() != stop_count) throw ValueError("the fare tables' stop_zone must cover every stop");
    // A zone index is a bit position in a 128-bit zone set, so 127 is the highest accepted.
    // NO_ZONE is exempt and marks a stop outside the zones.
    for (const std::uint32_t zone : stop_zone)
        if (zone >= fares::ZONE_COUNT && zone != fares::NO_ZONE)
            throw ValueError("fare zone indexes must stay below 128");
    const nb::handle products_value = fare_tables::lookup(fares, "products");
    std::vector<fares::ZoneProduct> products = to_list<fares::ZoneProduct>(products_value, to_product);
    return fares::FareTables(fares::ZoneFares(std::move(stop_zone), std::move(products)));
}

fares::FareTables rule_tables(FaresDict fares, std::uint64_t route_count) {
    using fare_tables::item;
    fares::RuleFares::Fields fields;
    // Each key is read, and fails, before the next one; the shapes are
    // compared only once all eight are in.
    fields.route_type = item<fare_tables::U32s>(fares, "route_type");
    fields.route_fare = item<fare_tables::Floats>(fares, "route_fare");
    fields.unlimited_transfers = item<fare_tables::Bools>(fares, "unlimited_transfers");
    fields.allow_same_route = item<fare_tables::Bools>(fares, "allow_same_route");
    fields.pair_fare = item<fare_tables::Floats>(fares, "pair_fare");
    fields.max_discounted_transfers = item<std::uint32_t>(fares, "max_discounted_transfers");
    fields.transfer_allowance = item<double>(fares, "transfer_allowance");
    fields.fare_cap = item<double>(fares, "fare_cap");

    if (fields.route_type.size() != route_count || fields.route_fare.size() != route_count)
        throw ValueError("the fare tables' route arrays must cover every route");
    // The length of unlimited_transfers sets the type count that the other type arrays must match.
    // pair_fare has one entry per ordered pair, so 3 types need 9.
    const std::uint64_t types = fields.unlimited_transfers.size();
    std::uint64_t pairs = 0;
    // The order of the tests matters: pairs is compared only after the multiplication has filled
    // it without overflow. A count too large to square is reported as a mismatch.
    if (fields.allow_same_route.size() != types || __builtin_mul_overflow(types, types, &pairs) ||
        fields.pair_fare.size() != pairs)
        throw ValueError("the fare tables' type arrays disagree on the type count");
    // Later lookups can use a route's type as an array index because of this check. With zero
    // types, NO_FARE_TYPE is the one value accepted.
    for (const std::uint32_t type : fields.route_type)
        if (type != fares::NO_FARE_TYPE && type >= types)
            throw ValueError("the fare tables' route types must index the type arrays");
    return fares::FareTables(fares::RuleFares(std::move(fields)));
}

}  // namespace

fares::FareTables fare_tables(FaresDict fares, std::uint64_t route_count, std::uint32_t stop_count) {
    // The presence of "stop_zone" alone selects the zone form; rule keys beside it are then
    // ignored. The temporary string lives until the call returns, and -1 reports a failed lookup.
    const int zoned = PyDict_Contains(fares.dict.ptr(), nb::str("stop_zone").ptr());
    if (zoned < 0) rethrow_python_error();
    return zoned ? zone_tables(fares, stop_count) : rule_tables(fares, route_count);
}

std::optional<fares::FareTables> optional_fare_tables(const std::optional<FaresDict>& fares,
                                                      std::uint64_t route_count, std::uint32_t stop_count) {
    // Absent fares stay absent instead of becoming empty tables, which lets window_pricing tell
    // parse_objective whether fares were given.
    if (!fares) return std::nullopt;
    return fare_tables(*fares, route_count, stop_count);
}

}  // namespace cost_matrices
}  // namespace tarnio::binding
