#pragma once
// The two per-mode transfer sets a network carries: the rental (shared
// vehicle) set with its tokens, and the carried-vehicle set. Each holds the
// merged footpath set it routes over and two side columns with one entry
// per merged transfer, in the set's transfer order.
#include <string>
#include <vector>

#include "mode_transfers/rental_token.h"
#include "transfers/transfers.h"

namespace tarnio::mode_transfers {

struct ModeTransferSet {
    std::string mode;
    double budget = 0.0;
    Transfers transfers;
    RentalTokens tokens;
    // Per merged transfer: the token's ride_network_m, and whether it has one.
    std::vector<double> edge_values;
    std::vector<bool> edge_marks;
};

struct CarriageTransferSet {
    std::string mode;
    double budget = 0.0;
    Transfers transfers;
    // Per merged transfer: the value the computation recorded for a vehicle
    // ride, and whether it recorded one.
    std::vector<double> edge_values;
    std::vector<bool> edge_marks;
};

}  // namespace tarnio::mode_transfers
