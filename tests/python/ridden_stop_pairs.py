"""Stops with coordinates, and pairs of them a street ride joins: the
transfer-leg tests and benchmark draw their sample pairs from these."""

import random


def placed_stops(net):
    """{stop id: (lat, lon)} of the stops that have coordinates."""
    return {stop: (lat, lon) for stop, lat, lon in net.stops if lat is not None}


def ridden_pairs(net, placed, mode, budget, has_leg, wanted, seed):
    """Up to `wanted` (from, to) pairs for which has_leg(from, to) holds,
    among the stops a ride reaches from the placed stops in random order."""
    origins = sorted(placed)
    random.Random(seed).shuffle(origins)
    pairs = []
    for a in origins:
        for b, *_ in net._street_access_seconds(*placed[a], mode, budget):
            if b != a and has_leg(a, b):
                pairs.append((a, b))
                if len(pairs) == wanted:
                    return pairs
    return pairs
