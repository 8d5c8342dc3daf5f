#pragma once
// Methods and module functions as CPython method definitions with the fast
// calling convention and keywords. The docstring is declared once, in the
// form the interpreter reads a text signature from:
//
//     "name($self, a, b=7)\n--\n\nWhat it does."
//
// so `__text_signature__`, `__doc__` and `inspect.signature` come from it,
// and it is the only place that names the parameters. The bound C++
// function takes the receiver's borrow guard (methods only), then one
// parameter per published parameter, typed by how it converts (see
// binding/arguments.h):
//
//     U32Array travel_time_matrix(const SharedNetwork& net, std::vector<std::string> from_stops, ...);
//     def_method<&travel_time_matrix>(cls, TRAVEL_TIME_MATRIX_DOC);
//
// A call binds its arguments to the parameters, takes the borrow, then
// converts the arguments in parameter order, so the first bad one is the one
// reported; a TypeError or OverflowError of a conversion reads
// "argument '<name>': ...".
// Once all have converted, a guard that asks for it is told so (see
// arguments_converted below), then the body runs.
#include <array>
#include <cstddef>
#include <exception>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include "binding/arguments.h"
#include "binding/errors.h"
#include "binding/interrupts.h"
#include "binding/signature.h"

namespace tarnio::binding {
namespace method_detail {

template <class... Parameters>
struct ParameterList {
    static constexpr std::size_t size = sizeof...(Parameters);
};

template <class Function>
struct FunctionType;
template <class Result, class... Parameters>
struct FunctionType<Result (*)(Parameters...)> {
    using All = ParameterList<Parameters...>;
};
template <class Result, class Receiver, class... Parameters>
struct ReceiverSplit {
    using Guard = std::remove_cvref_t<Receiver>;
    using Rest = ParameterList<Parameters...>;
};
template <class Function>
struct MethodType;
template <class Result, class Receiver, class... Parameters>
struct MethodType<Result (*)(Receiver, Parameters...)> : ReceiverSplit<Result, Receiver, Parameters...> {};

// Per bound function: its parsed signature and its method definition, which
// the interpreter keeps pointing to for the life of the process.
template <auto Function>
struct Storage {
    static inline Signature signature;
    static inline PyMethodDef definition{};
};

template <class... Parameters, class Call, std::size_t... I>
decltype(auto) call_converted(const Signature& signature, const nanobind::handle* slots, Call&& call,
                              ParameterList<Parameters...>, std::index_sequence<I...>) {
    // Braced initialisation converts strictly left to right.
    std::tuple<std::remove_cvref_t<Parameters>...> values{
        argument(signature.parameters[I].name, slots[I], Converter<std::remove_cvref_t<Parameters>>::convert)...};
    return std::apply([&](auto&... value) -> decltype(auto) { return call(std::move(value)...); }, values);
}

template <class T>
struct IsNdarray : std::false_type {};
template <class... Args>
struct IsNdarray<nanobind::ndarray<Args...>> : std::true_type {};

// How a result becomes a Python object. An array that owns its storage is
// handed over as it is (a copy of a matrix of tens of megabytes would be a
// serial pass after the parallel work); one without an owner is copied.
// Everything else is moved.
template <class Result>
nanobind::object python_result(Result&& result) {
    if constexpr (IsNdarray<std::remove_cvref_t<Result>>::value)
        return nanobind::cast(std::forward<Result>(result), nanobind::rv_policy::automatic);
    else
        return nanobind::cast(std::forward<Result>(result), nanobind::rv_policy::move);
}

template <class Call>
PyObject* result_object(Call&& call) {
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return Py_NewRef(Py_None);
    } else {
        return python_result(call()).release().ptr();
    }
}

// Runs the body of the call named `name`; a C++ exception becomes the
// Python error (an allocation failure without a size names the call), and
// an interrupt kept during the call (binding/interrupts.h) replaces
// whatever the body returned or raised.
template <class Body>
PyObject* guarded(std::string_view name, Body&& body) noexcept {
    const CallScope call;
    PyObject* result = nullptr;
    try {
        result = body();
    } catch (...) {
        set_python_error(std::current_exception(), name);
    }
    return call.ended(result);
}

template <auto Function, class Parameters, class Call>
PyObject* bind_and_call(PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names, Call&& call) {
    const Signature& signature = Storage<Function>::signature;
    std::array<nanobind::handle, Parameters::size> slots;
    bind_arguments(signature, args, positional, keyword_names, slots.data());
    return result_object([&]() -> decltype(auto) {
        return call([&](auto&& invoke) -> decltype(auto) {
            return call_converted(signature, slots.data(), invoke, Parameters{},
                                  std::make_index_sequence<Parameters::size>{});
        });
    });
}

// A receiver guard that defines arguments_converted() hears that the
// arguments converted, just before the body runs.
template <class Guard>
void arguments_converted(const Guard& receiver) {
    if constexpr (requires { receiver.arguments_converted(); }) receiver.arguments_converted();
}

template <auto Function>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names) {
    using Split = MethodType<decltype(Function)>;
    using Guard = typename Split::Guard;
    return guarded(Storage<Function>::signature.name, [&] {
        return bind_and_call<Function, typename Split::Rest>(args, positional, keyword_names, [&](auto&& convert) {
            const Guard receiver(*nanobind::inst_ptr<typename Guard::Object>(self));
            return convert([&](auto&&... values) -> decltype(auto) {
                arguments_converted(receiver);
                return Function(receiver, std::forward<decltype(values)>(values)...);
            });
        });
    });
}

template <auto Function>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names) {
    using Parameters = typename FunctionType<decltype(Function)>::All;
    return guarded(Storage<Function>::signature.name, [&] {
        return bind_and_call<Function, Parameters>(args, positional, keyword_names, [&](auto&& convert) {
            return convert([&](auto&&... values) -> decltype(auto) {
                return Function(std::forward<decltype(values)>(values)...);
            });
        });
    });
}

// Parses the docstring, checks it against the C++ parameter count and fills
// the method definition.
PyMethodDef& prepare(Signature& signature, PyMethodDef& definition, const char* docstring, bool method,
                     std::size_t parameter_count, void (*entry)());

template <auto Function, class Entry>
PyMethodDef& prepared(const char* docstring, bool method, std::size_t parameter_count, Entry entry) {
    return prepare(Storage<Function>::signature, Storage<Function>::definition, docstring, method, parameter_count,
                   reinterpret_cast<void (*)()>(entry));
}

void add_method(nanobind::handle cls, PyMethodDef& definition);
void add_static_method(nanobind::handle cls, PyMethodDef& definition);
void add_function(nanobind::module_& module, PyMethodDef& definition);

}  // namespace method_detail

// A method of cls; Function's first parameter is the receiver's borrow
// guard (a type with a nested `Object`, constructed from the instance).
template <auto Function>
void def_method(nanobind::handle cls, const char* docstring) {
    using Split = method_detail::MethodType<decltype(Function)>;
    method_detail::add_method(cls, method_detail::prepared<Function>(docstring, true, Split::Rest::size,
                                                                      &method_detail::method_entry<Function>));
}

// A static method of cls (no receiver).
template <auto Function>
void def_static(nanobind::handle cls, const char* docstring) {
    using Parameters = typename method_detail::FunctionType<decltype(Function)>::All;
    method_detail::add_static_method(cls, method_detail::prepared<Function>(docstring, false, Parameters::size,
                                                                             &method_detail::function_entry<Function>));
}

// A module-level function.
template <auto Function>
void def_function(nanobind::module_& module, const char* docstring) {
    using Parameters = typename method_detail::FunctionType<decltype(Function)>::All;
    method_detail::add_function(module, method_detail::prepared<Function>(docstring, false, Parameters::size,
                                                                           &method_detail::function_entry<Function>));
}

}  // namespace tarnio::binding
