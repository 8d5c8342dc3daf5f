"""The Porto Alegre network of both feeds (buses and metro), and the city's
fare structure (fares_poa.zip: per-route, per-type and per-transfer tables
with global settings) as its rule fare-tables dictionary."""

import csv
import io
import math
import warnings
import zipfile

from tarnio._tarnio import TransportNetwork

from conftest import shared_data

NO_TYPE = 4294967295
FEEDS = ("poa_eptc.zip", "poa_trensurb.zip")


def porto_alegre_network():
    """(network, feed paths), the feeds' ingest warnings silenced; skips the
    test without the data."""
    paths = [str(shared_data("porto-alegre", name)) for name in FEEDS]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return TransportNetwork.from_gtfs(paths), paths


def porto_alegre_fares(net):
    return rule_fares(net, shared_data("porto-alegre", "fares_poa.zip"))


def read_table(archive, name):
    with archive.open(name) as handle:
        return list(csv.DictReader(io.TextIOWrapper(handle, "utf-8-sig")))


def truth(text):
    return text.strip().upper() == "TRUE"


def rule_fares(net, path):
    """A route costs its fare type's fare unless the type uses route fares;
    routes the tables do not list have no fare type; a type pair without a
    transfer fare gets NaN; the allowance comes in minutes."""
    with zipfile.ZipFile(path) as archive:
        per_route = {row["route_id"]: row for row in read_table(archive, "fares_per_route.csv")}
        per_type = read_table(archive, "fares_per_type.csv")
        per_transfer = read_table(archive, "fares_per_transfer.csv")
        settings = {row["setting"]: row["value"] for row in read_table(archive, "global_settings.csv")}
    type_index = {row["type"]: i for i, row in enumerate(per_type)}
    route_type, route_fare = [], []
    for route_id, _, _ in net.routes:
        row = per_route.get(route_id.split(":", 1)[-1])
        if row is None:
            route_type.append(NO_TYPE)
            route_fare.append(math.nan)
            continue
        fare_type = per_type[type_index[row["fare_type"]]]
        route_type.append(type_index[row["fare_type"]])
        route_fare.append(float(row["route_fare"] if truth(fare_type["use_route_fare"]) else fare_type["fare"]))
    types = len(per_type)
    pair_fare = [math.nan] * (types * types)
    for row in per_transfer:
        pair_fare[type_index[row["first_leg"]] * types + type_index[row["second_leg"]]] = float(row["fare"])
    return {
        "route_type": route_type,
        "route_fare": route_fare,
        "unlimited_transfers": [truth(row["unlimited_transfers"]) for row in per_type],
        "allow_same_route": [truth(row["allow_same_route_transfer"]) for row in per_type],
        "pair_fare": pair_fare,
        "max_discounted_transfers": int(settings["max_discounted_transfers"]),
        "transfer_allowance": float(settings["transfer_time_allowance"]) * 60.0,
        "fare_cap": float(settings["fare_cap"]),
    }
