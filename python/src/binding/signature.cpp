/*
 * Reads the signature line of a docstring into a Signature and binds fast calls against it.
 * parse_signature splits the parameter list and turns each default's text into a Python object;
 * bind_arguments fills one slot per parameter from the positional arguments, then the keywords,
 * then the defaults. A null slot marks a parameter as still unbound, which is how duplicate and
 * missing arguments are found. Both functions work on Python objects and so need the interpreter
 * lock.
 */
#include "binding/signature.h"

#include <string>

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

constexpr std::string_view SELF = "$self";

[[noreturn]] void malformed(std::string_view docstring) {
    throw InternalError("malformed signature line in docstring: " + std::string(docstring.substr(0, 80)));
}

PyObject* checked(PyObject* value) {
    if (value == nullptr) throw nb::python_error();
    return value;
}

// The value a default's text stands for: None, True, False, "text", an int,
// a float, or "..." (an empty sequence).
PyObject* default_value(std::string_view text) {
    if (text == "None") return Py_NewRef(Py_None);
    if (text == "True") return Py_NewRef(Py_True);
    if (text == "False") return Py_NewRef(Py_False);
    if (text == "...") return checked(PyTuple_New(0));
    // The size test keeps a lone quote character from counting as both ends. The text between the
    // quotes is taken as it is, without escapes.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return checked(PyUnicode_FromStringAndSize(text.data() + 1, static_cast<Py_ssize_t>(text.size() - 2)));
    const std::string digits(text);
    // A point or an exponent makes the number a float: 7 becomes an int, 7.0 and 1e3 become
    // floats. Text that is no number fails in the Python call and surfaces as python_error.
    if (digits.find_first_of(".eE") != std::string::npos) {
        const nb::str spelled(digits.c_str());
        return checked(PyFloat_FromString(spelled.ptr()));
    }
    return checked(PyLong_FromString(digits.c_str(), nullptr, 10));
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The items of a parameter list, split at commas outside quotes.
std::vector<std::string_view> split_parameters(std::string_view list) {
    std::vector<std::string_view> items;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A comma inside a quoted default does not split: a, b="x,y" gives the two items a and
        // b="x,y".
        if (list[i] == '"') quoted = !quoted;
        if (list[i] == ',' && !quoted) {
            items.push_back(trimmed(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    // A blank rest adds nothing, so an empty list yields no items. A blank item between two commas
    // is kept, and parse_signature rejects it for its empty name.
    if (!trimmed(list.substr(start)).empty()) items.push_back(trimmed(list.substr(start)));
    return items;
}

std::string quoted_names(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) joined += "and ";
        joined += "'" + names[i] + "'";
    }
    return joined;
}

std::string_view text_of(PyObject* name) {
    Py_ssize_t size = 0;
    // The bytes belong to the string object, which caches them, so the view is good only while
    // that object lives.
    const char* data = PyUnicode_AsUTF8AndSize(name, &size);
    if (data == nullptr) throw nb::python_error();
    return {data, static_cast<std::size_t>(size)};
}

[[noreturn]] void too_many_positional(const Signature& signature, Py_ssize_t given) {
    std::size_t required = 0;
    // parse_signature lets no required parameter follow a default, so the leading run without
    // defaults is all of the required ones. With 2 required of 3 the message says "from 2 to 3".
    while (required < signature.parameters.size() && signature.parameters[required].default_value == nullptr)
        ++required;
    const std::size_t total = signature.parameters.size();
    const std::string takes = required == total
                                  ? std::to_string(total)
                                  : "from " + std::to_string(required) + " to " + std::to_string(total);
    throw TypeError(signature.name + "() takes " + takes + " positional argument" + (total == 1 ? "" : "s") +
                    " but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given");
}

}  // namespace

Signature parse_signature(std::string_view docstring) {
    const std::size_t open = docstring.find('(');
    // The end mark is the parenthesis together with the separator after it, so a parenthesis
    // within a default does not end the list.
    const std::size_t close = docstring.find(")\n--\n\n");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || open == 0)
        malformed(docstring);
    Signature signature;
    signature.name = std::string(docstring.substr(0, open));
    bool defaults_started = false;
    for (const std::string_view item : split_parameters(docstring.substr(open + 1, close - open - 1))) {
        // $self is recognised only as the first item and takes no slot, so slot 0 belongs to the
        // parameter after it.
        if (item == SELF && !signature.has_self && signature.parameters.empty()) {
            signature.has_self = true;
            continue;
        }
        const std::size_t equals = item.find('=');
        Parameter parameter{std::string(trimmed(item.substr(0, equals)))};
        if (equals != std::string_view::npos) parameter.default_value = default_value(trimmed(item.substr(equals + 1)));
        if (parameter.name.empty() || (defaults_started && parameter.default_value == nullptr)) malformed(docstring);
        defaults_started = parameter.default_value != nullptr;
        signature.parameters.push_back(std::move(parameter));
    }
    return signature;
}

void bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t positional,
                    PyObject* keyword_names, nb::handle* slots) {
    const std::size_t count = signature.parameters.size();
    if (positional < 0 || static_cast<std::size_t>(positional) > count) too_many_positional(signature, positional);
    // The slots must be null before binding, as the checks below read null as unbound.
    for (std::size_t i = 0; i < count; ++i) slots[i] = nb::handle();
    for (Py_ssize_t i = 0; i < positional; ++i) slots[i] = args[i];

    const Py_ssize_t keywords = keyword_names == nullptr ? 0 : PyTuple_Size(keyword_names);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        const std::string_view name = text_of(PyTuple_GetItem(keyword_names, k));
        std::size_t i = 0;
        while (i < count && signature.parameters[i].name != name) ++i;
        if (i == count)
            throw TypeError(signature.name + "() got an unexpected keyword argument '" + std::string(name) + "'");
        // The slot was filled either by a positional argument or by the same keyword earlier in
        // the call.
        if (slots[i].ptr() != nullptr)
            throw TypeError(signature.name + "() got multiple values for argument '" + std::string(name) + "'");
        // Keyword values follow the positional ones in args, in the order of keyword_names: with 2
        // positional arguments the first keyword's value is args[2].
        slots[i] = args[positional + k];
    }

    std::vector<std::string> missing;
    for (std::size_t i = 0; i < count; ++i) {
        if (slots[i].ptr() != nullptr) continue;
        if (signature.parameters[i].default_value != nullptr) {
            slots[i] = signature.parameters[i].default_value;
        } else {
            // Collected rather than thrown at once, so that the error names all missing
            // parameters.
            missing.push_back(signature.parameters[i].name);
        }
    }
    if (!missing.empty())
        throw TypeError(signature.name + "() missing " + std::to_string(missing.size()) +
                        " required positional argument" + (missing.size() == 1 ? "" : "s") + ": " +
                        quoted_names(missing));
}

}  // namespace tarnio::binding
