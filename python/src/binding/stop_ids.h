#pragma once
// Public stop identifiers as Python str objects, made once per stop within
// one call: results that name the same stop many times (walked stops of
// many points) share one object instead of making a new one per entry.
#include <vector>

#include <nanobind/nanobind.h>

#include "runtime/network/transport_network.h"

namespace tarnio::binding {

class PublicStopIds {
public:
    explicit PublicStopIds(const network::TransportNetwork& net) : net_(net), ids_(net.stop_count()) {}

    nanobind::handle operator()(StopIdx stop) {
        nanobind::object& id = ids_.at(stop.index());
        if (!id.is_valid()) {
            const std::string text = net_.public_stop_id(stop);
            id = nanobind::str(text.data(), text.size());
        }
        return id;
    }

private:
    const network::TransportNetwork& net_;
    std::vector<nanobind::object> ids_;
};

}  // namespace tarnio::binding
