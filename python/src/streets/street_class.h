#pragma once
// The Python-visible StreetNetwork: the street-only network and the borrow
// flag that lets getters, save and the checksum share it while a query
// takes it alone (a query appends to its profile cache).
#include <utility>

#include <nanobind/nanobind.h>

#include "binding/borrow.h"
#include "runtime/streets/street_network.h"

namespace tarnio::binding {

struct StreetNetworkObject {
    explicit StreetNetworkObject(streets::StreetNetwork value) : network(std::move(value)) {}
    // Moving hands the value to a new Python object, which starts unborrowed.
    StreetNetworkObject(StreetNetworkObject&& other) noexcept : network(std::move(other.network)) {}

    streets::StreetNetwork network;
    BorrowFlag borrow;
};

// Guards that give access to the value under the matching borrow; each
// refuses a mapped graph whose file changed in place before anything reads it.
class SharedStreets {
public:
    using Object = StreetNetworkObject;
    explicit SharedStreets(StreetNetworkObject& object) : guard_(object.borrow), network_(object.network) {
        network_.check_mapped_file();
    }
    const streets::StreetNetwork& operator*() const { return network_; }
    const streets::StreetNetwork* operator->() const { return &network_; }

private:
    SharedBorrow guard_;
    const streets::StreetNetwork& network_;
};

class ExclusiveStreets {
public:
    using Object = StreetNetworkObject;
    explicit ExclusiveStreets(StreetNetworkObject& object) : guard_(object.borrow), network_(object.network) {
        network_.check_mapped_file();
    }
    streets::StreetNetwork& operator*() const { return network_; }
    streets::StreetNetwork* operator->() const { return &network_; }

private:
    ExclusiveBorrow guard_;
    streets::StreetNetwork& network_;
};

using StreetClass = nanobind::class_<StreetNetworkObject>;

// The class with its constructor.
StreetClass make_street_class(nanobind::module_& module);
// Getters, the edge layer, save, load and the checksum.
void register_street_methods(StreetClass& cls);
// The street queries.
void register_street_queries(StreetClass& cls);

}  // namespace tarnio::binding
