#include "logging/dispatch.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "binding/interrupts.h"
#include "binding/methods.h"
#include "runtime/log.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// The installed callable, a strong reference kept for the life of the
// process. Written once, under the interpreter lock.
std::atomic<PyObject*> DISPATCH_OBJECT{nullptr};
// The package's own dispatch (records to Python's logging), used while no
// caller installed one; written once like DISPATCH_OBJECT.
std::atomic<PyObject*> DEFAULT_DISPATCH_OBJECT{nullptr};
// Whether the threshold is the one the package's dispatch armed, not one a
// caller set: a caller's own dispatch then starts silent, as documented.
std::atomic<bool> ARMED_BY_DEFAULT{false};
constexpr std::uint32_t SILENT = std::numeric_limits<std::uint32_t>::max();

PyObject* optional_text(const std::optional<std::string_view>& text) {
    if (!text) return Py_NewRef(Py_None);
    return PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()));
}

PyObject* optional_float(const std::optional<double>& value) {
    if (!value) return Py_NewRef(Py_None);
    return PyFloat_FromDouble(*value);
}

PyObject* optional_progress(const std::optional<log::Progress>& progress) {
    if (!progress) return Py_NewRef(Py_None);
    PyObject* label =
        PyUnicode_FromStringAndSize(progress->label.data(), static_cast<Py_ssize_t>(progress->label.size()));
    PyObject* done = PyLong_FromUnsignedLongLong(progress->done);
    PyObject* total = PyLong_FromUnsignedLongLong(progress->total);
    PyObject* tuple = (label && done && total) ? PyTuple_Pack(3, label, done, total) : nullptr;
    Py_XDECREF(label);
    Py_XDECREF(done);
    Py_XDECREF(total);
    return tuple;
}

PyObject* record_tuple(const log::Record& record) {
    PyObject* items[6] = {
        PyUnicode_FromStringAndSize(record.target.data(), static_cast<Py_ssize_t>(record.target.size())),
        PyLong_FromUnsignedLong(record.level),
        PyUnicode_FromStringAndSize(record.message.data(), static_cast<Py_ssize_t>(record.message.size())),
        optional_text(record.phase),
        optional_float(record.elapsed),
        optional_progress(record.progress),
    };
    PyObject* tuple = PyTuple_New(6);
    bool complete = tuple != nullptr;
    for (Py_ssize_t i = 0; i < 6; ++i) {
        complete = complete && items[i] != nullptr;
        if (tuple != nullptr && items[i] != nullptr) {
            PyTuple_SetItem(tuple, i, items[i]);  // steals the item
        } else {
            Py_XDECREF(items[i]);
        }
    }
    if (!complete) {
        Py_XDECREF(tuple);
        return nullptr;
    }
    return tuple;
}

// Delivers a record from any thread: takes the interpreter lock, calls the
// dispatch, and discards whatever it raises. An exception that was already
// pending on this thread is kept as it was. Python code in the dispatch runs
// the handlers of signals that arrived meanwhile (on the main thread), so
// their exceptions must not be discarded with the dispatch's: the handlers
// run first, here, and what they raise is kept for the call to raise when it
// ends, as is a KeyboardInterrupt that reaches the dispatch while it runs.
void deliver_to_python(const log::Record& record) {
    PyObject* dispatch = DISPATCH_OBJECT.load(std::memory_order_acquire);
    if (dispatch == nullptr) dispatch = DEFAULT_DISPATCH_OBJECT.load(std::memory_order_acquire);
    if (dispatch == nullptr) return;
    const PyGILState_STATE state = PyGILState_Ensure();
    PyObject *pending_type, *pending_value, *pending_traceback;
    PyErr_Fetch(&pending_type, &pending_value, &pending_traceback);
    if (PyErr_CheckSignals() != 0) keep_interrupt();
    if (PyObject* args = record_tuple(record)) {
        PyObject* result = PyObject_Call(dispatch, args, nullptr);
        if (result == nullptr && PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) keep_interrupt();
        Py_XDECREF(result);
        Py_DECREF(args);
    }
    PyErr_Clear();
    PyErr_Restore(pending_type, pending_value, pending_traceback);
    PyGILState_Release(state);
}

void set_log_level(std::uint32_t level) {
    ARMED_BY_DEFAULT.store(false);
    log::set_threshold(level);
}

// Keeps a strong reference to `dispatch` in `slot` unless the slot is taken;
// returns whether it did.
bool keep_first(std::atomic<PyObject*>& slot, nb::handle dispatch) {
    PyObject* expected = nullptr;
    PyObject* candidate = dispatch.ptr();
    Py_INCREF(candidate);
    if (!slot.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) {
        Py_DECREF(candidate);
        return false;
    }
    log::install_dispatch(deliver_to_python);
    return true;
}

void install_log_dispatch(nb::handle dispatch) {
    if (!keep_first(DISPATCH_OBJECT, dispatch)) return;  // the first installation wins
    if (ARMED_BY_DEFAULT.exchange(false)) log::set_threshold(SILENT);
}

void install_default_log_dispatch(nb::handle dispatch, std::uint32_t level) {
    if (DISPATCH_OBJECT.load(std::memory_order_acquire) != nullptr) return;
    if (!keep_first(DEFAULT_DISPATCH_OBJECT, dispatch)) return;
    if (log::threshold() != SILENT) return;  // a caller already chose a level
    log::set_threshold(level);
    ARMED_BY_DEFAULT.store(true);
}

}  // namespace

void register_log_level(nb::module_& module) {
    def_function<&set_log_level>(module,
                                 "set_log_level(level)\n--\n\n"
                                 "Arm the logging bridge: records at `level` and above are delivered to the dispatch.");
}

void register_log_dispatch(nb::module_& module) {
    def_function<&install_log_dispatch>(module,
                                        "install_log_dispatch(dispatch)\n--\n\n"
                                        "Register the Python callable that log records are delivered through; the "
                                        "first registration wins.");
    def_function<&install_default_log_dispatch>(
        module,
        "_install_default_log_dispatch(dispatch, level)\n--\n\n"
        "Register the package's own dispatch, used until a caller registers one with install_log_dispatch, and "
        "arm the bridge at `level` unless a level was set; the first registration wins. A caller's own "
        "dispatch starts with the bridge silent again.");
}

void build_warning(std::string_view message) {
    log::emit_full(log::BUILD, log::WARNING, [&] { return std::string(message); });
    const nb::object warn = nb::module_::import_("warnings").attr("warn");
    // Called from the extension, stack level 1 is the Python frame that
    // called the build: the warning points at the caller's line, as the
    // query warnings do.
    warn(nb::str(message.data(), message.size()), nb::handle(PyExc_UserWarning), 1);
}

}  // namespace tarnio::binding
