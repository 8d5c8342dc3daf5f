#pragma once
// The Python-visible TransportNetwork: the network value and the borrow
// flag that lets queries share it and installers take it alone.
#include "binding/borrow.h"

namespace tarnio::binding {

// The network value held by a TransportNetwork object.
struct TransportNetwork {};

struct NetworkObject {
    TransportNetwork network;
    BorrowFlag borrow;
};

}  // namespace tarnio::binding
