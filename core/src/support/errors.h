#pragma once
// Error families of the whole system. Each maps to one Python exception at
// the binding boundary; lower layers throw the family that the caller will
// see, or their own domain error derived from ValueError.
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnio {

// Invalid input or state the caller can fix: Python ValueError.
struct ValueError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An identifier that names nothing (or several things): Python KeyError.
struct KeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An argument of the wrong kind: Python TypeError.
struct TypeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An integer outside the range of its parameter: Python OverflowError.
struct OverflowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A borrow conflict on a network object: Python RuntimeError.
struct BorrowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request for more memory than the process can get, saying what asked
// for how much: Python MemoryError. A std::bad_alloc, so that code which
// handles a failed allocation handles this one too.
class MemoryError : public std::bad_alloc {
public:
    explicit MemoryError(std::string what) : what_(std::make_shared<const std::string>(std::move(what))) {}
    const char* what() const noexcept override { return what_->c_str(); }

private:
    std::shared_ptr<const std::string> what_;  // shared: copying an exception must not throw
};

// A broken invariant of our own code. Never caused by user input; surfaces
// as the module's internal-error exception instead of aborting the process.
struct InternalError : std::logic_error {
    using std::logic_error::logic_error;
};

// Throws InternalError("internal error: entered unreachable code: <what>").
[[noreturn]] void unreachable(std::string_view what);

// Throws InternalError(<what>) unless the condition holds. For checks on
// indices and lengths that callers guarantee but that must never turn into
// out-of-bounds access if they do not.
inline void require(bool condition, const char* what) {
    if (!condition) [[unlikely]]
        throw InternalError(what);
}

}  // namespace tarnio
