#pragma once
// The Python-visible TransportNetwork: the network value and the borrow
// flag that lets queries share it and installers take it alone.
#include <utility>

#include "binding/borrow.h"
#include "runtime/network/transport_network.h"

namespace tarnio::binding {

struct NetworkObject {
    explicit NetworkObject(network::TransportNetwork value) : network(std::move(value)) {}
    // Moving hands the value to a new Python object, which starts unborrowed.
    NetworkObject(NetworkObject&& other) noexcept : network(std::move(other.network)) {}

    network::TransportNetwork network;
    BorrowFlag borrow;
};

// Guards that give access to the value under the matching borrow. Every
// method takes one at its entry, before it reads anything, so that is where
// a memory-mapped network checks that its file is unchanged.
class SharedNetwork {
public:
    using Object = NetworkObject;
    explicit SharedNetwork(NetworkObject& object) : guard_(object.borrow), network_(object.network) {
        network_.check_mapped_file();
    }
    const network::TransportNetwork& operator*() const { return network_; }
    const network::TransportNetwork* operator->() const { return &network_; }

private:
    SharedBorrow guard_;
    const network::TransportNetwork& network_;
};

class ExclusiveNetwork {
public:
    using Object = NetworkObject;
    // Whoever takes the network exclusively may change what the cached
    // final egress was linked over (the walking graph in place, the stop
    // links, the shortcut sets a door-to-door query runs on): the cache is
    // dropped here, once no query holds the network.
    explicit ExclusiveNetwork(NetworkObject& object) : guard_(object.borrow), network_(object.network) {
        network_.check_mapped_file();
        network_.clear_final_egress_cache();
    }
    // An installer call ends the network's claim to be the artifact it was
    // loaded from, whether the install then succeeds or refuses its
    // arguments: one rule for every installer rather than a judgement per
    // refusal of what it left as loaded. A call whose arguments do not even
    // convert never reached the installer and keeps the record.
    void arguments_converted() const { network_.source.reset(); }

    network::TransportNetwork& operator*() const { return network_; }
    network::TransportNetwork* operator->() const { return &network_; }

private:
    ExclusiveBorrow guard_;
    network::TransportNetwork& network_;
};

}  // namespace tarnio::binding
