// Multicriteria RAPTOR on two real networks against RAPTOR on the same work,
// and the multicriteria trip-based router (McTBTR) against McRAPTOR.
//
//     tarnio_mcraptor_bench [data folder] [pairs] [origins] [poa|zug|both]
//
// Networks (bench_networks.h): Porto Alegre, Monday 2019-05-13 at 13:00,
// footpaths between stops at most 400 m apart; Canton Zug, Tuesday
// 2021-05-04 at 08:00, the footpaths of its transfers.txt. Trip distances
// are crow-fly along the stops, factors one per route type with every
// 17th trip left without a factor (NaN); emissions bucket 1 gram, 7
// transfers.
//
// Per seeded random origin-destination pair on one thread (CPU time):
// McRAPTOR's profile at one departure against RAPTOR's route, and over one
// hour against route_range. Per matrix call (wall time) over seeded random
// origins to every stop, on one worker and on all: the frontier matrix at
// one departure against RAPTOR's one-to-all rows, and the least-emissions
// matrix over one hour against RAPTOR's least-cost matrix with the
// emissions objective. Each line gives the ratio McRAPTOR / RAPTOR; set
// TARNIO_MCRAPTOR_PROF to get the profiling lines of every McRAPTOR call.
//
// McTBTR: its transfer set's build time on one worker and on all, with its
// transfer count beside the time-only TBTR set of the same date; then the
// same profiles and matrices as McRAPTOR's, as the ratio McTBTR / McRAPTOR
// (TARNIO_MCTBTR_PROF prints its frontier matrices' statistics).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "bench_networks.h"
#include "routers/mcraptor/products.h"
#include "routers/mctbtr/engine.h"
#include "routers/mctbtr/set_search.h"
#include "routers/raptor/drivers.h"
#include "routers/raptor/matrices.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;
using bench::Network;
using bench::thread_seconds;

constexpr std::uint32_t HOUR = 3600;

// Route-type factors with every 17th trip unpriced: McRAPTOR never boards
// those, RAPTOR does.
std::vector<double> factors_with_gaps(const Network& network) {
    std::vector<double> factors = bench::route_type_factors(network.feed, network.build.timetable);
    for (std::size_t t = 0; t < factors.size(); t += 17) factors[t] = std::numeric_limits<double>::quiet_NaN();
    return factors;
}

Request request_from(const Network& network, std::uint32_t origin) {
    Request request;
    request.access = {{StopIdx(origin), 0}};
    request.services_today = network.today;
    request.services_previous_day = network.previous;
    request.departure = network.departure;
    request.max_transfers = 7;
    return request;
}

// The thread's CPU milliseconds per item of `count`.
template <class Call>
double cpu_ms_per(std::size_t count, Call&& call) {
    const double start = thread_seconds();
    call();
    return (thread_seconds() - start) * 1000.0 / static_cast<double>(count);
}

template <class Call>
double wall_seconds(int workers, Call&& call) {
    tbb::task_arena arena(workers);
    const auto start = Clock::now();
    arena.execute(call);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Inputs {
    const Network& network;
    const Timetable& timetable;
    std::vector<std::vector<float>> distance_rows;
    geometry::TripGeometry distances;
    std::vector<double> factors;
    std::shared_ptr<const tbtr::DayTimetable> day;

    std::optional<mctbtr::McTbtrEngine> engine;  // set by time_transfer_sets

    explicit Inputs(const Network& n)
        : network(n),
          timetable(n.build.timetable),
          distances(bench::crow_fly_distances(n.feed, n.build.timetable, distance_rows)),
          factors(factors_with_gaps(n)),
          day(tbtr::DayTimetable::for_date(n.build.timetable, n.today, n.previous)) {}
};

// Both transfer sets of the date; the McTBTR engine owns the last set built.
void time_transfer_sets(Inputs& in) {
    const tbtr::DayView& view = in.day->view();
    const tbtr::TransferSet tbtr_set = tbtr::TransferSet::for_view(view, in.timetable, in.network.footpaths);
    tbtr::TransferSet set;
    for (const int workers : {1, tbb::info::default_concurrency()}) {
        const double seconds = wall_seconds(workers, [&] {
            set = mctbtr::set::transfer_set(view, in.timetable, in.distances, in.factors);
        });
        std::printf("%-12s %2d workers: McTBTR transfer set %7.2f s, %zu transfers (TBTR set: %zu)\n",
                    in.network.name.c_str(), workers, seconds, set.transfer_count(), tbtr_set.transfer_count());
    }
    in.engine.emplace(in.day, mctbtr::CleanerChains::build(view, in.factors), std::move(set), in.network.footpaths,
                      in.distances, in.factors);
}

void time_profiles(const Inputs& in, std::size_t pairs) {
    const std::vector<std::uint32_t> served = bench::served_stops(in.timetable);
    std::mt19937_64 rng(20210504);
    std::vector<Request> requests;
    for (std::size_t i = 0; i < pairs; ++i) {
        Request request = request_from(in.network, served[rng() % served.size()]);
        request.egress = {{StopIdx(served[rng() % served.size()]), 0}};
        requests.push_back(std::move(request));
    }
    const Transfers& footpaths = in.network.footpaths;
    mcraptor::products::ProfileOptions options;
    for (const std::uint32_t window : {0u, HOUR}) {
        std::size_t mc_journeys = 0;
        std::size_t raptor_journeys = 0;
        const double mc_ms = cpu_ms_per(pairs, [&] {
            for (const Request& request : requests) {
                const std::vector<std::uint32_t> departures =
                    window == 0 ? std::vector<std::uint32_t>{request.departure}
                                : raptor::matrices::departure_candidates(in.timetable, request, window);
                mc_journeys += mcraptor::products::profile(*in.day, footpaths, in.distances, in.factors, request,
                                                           departures, options)
                                   .size();
            }
        });
        const double raptor_ms = cpu_ms_per(pairs, [&] {
            for (const Request& request : requests)
                raptor_journeys += window == 0 ? Raptor().route(in.timetable, footpaths, request).size()
                                               : Raptor::route_range(in.timetable, footpaths, request, window).size();
        });
        std::size_t tbtr_journeys = 0;
        const double tbtr_ms = cpu_ms_per(pairs, [&] {
            for (const Request& request : requests) {
                const std::vector<std::uint32_t> departures =
                    window == 0 ? std::vector<std::uint32_t>{request.departure}
                                : raptor::matrices::departure_candidates(in.timetable, request, window);
                tbtr_journeys += in.engine->profile(request, departures, std::nullopt, 1.0).size();
            }
        });
        std::printf("%-12s profile %-13s McTBTR %9.3f ms  McRAPTOR %9.3f ms per pair  ratio %6.2f   "
                    "journeys per pair %.2f / %.2f\n",
                    in.network.name.c_str(), window == 0 ? "one departure" : "one hour", tbtr_ms, mc_ms,
                    tbtr_ms / mc_ms, static_cast<double>(tbtr_journeys) / static_cast<double>(pairs),
                    static_cast<double>(mc_journeys) / static_cast<double>(pairs));
        std::printf("%-12s profile %-13s McRAPTOR %9.3f ms  RAPTOR %-11s %8.3f ms per pair  ratio %6.1f   "
                    "journeys per pair %.2f / %.2f\n",
                    in.network.name.c_str(), window == 0 ? "one departure" : "one hour", mc_ms,
                    window == 0 ? "route" : "route_range", raptor_ms, mc_ms / raptor_ms,
                    static_cast<double>(mc_journeys) / static_cast<double>(pairs),
                    static_cast<double>(raptor_journeys) / static_cast<double>(pairs));
    }
}

void time_matrices(const Inputs& in, std::size_t origins) {
    const std::vector<std::uint32_t> served = bench::served_stops(in.timetable);
    std::mt19937_64 rng(20190513);
    std::vector<Request> requests;
    for (std::size_t i = 0; i < origins; ++i)
        requests.push_back(request_from(in.network, served[rng() % served.size()]));
    std::vector<std::uint32_t> all_stops(in.timetable.stop_count());
    std::vector<StopIdx> targets;
    for (std::uint32_t s = 0; s < all_stops.size(); ++s) {
        all_stops[s] = s;
        targets.emplace_back(s);
    }
    const Transfers& footpaths = in.network.footpaths;
    const mcraptor::products::Destinations to{false, all_stops, {}, static_cast<std::uint32_t>(all_stops.size())};
    const std::vector<std::vector<mcraptor::search::SlotEgress>> no_egress(in.timetable.stop_count());
    const std::vector<std::vector<mcraptor::search::AccessStopMetres>> access_metres(requests.size());
    const costs::CostInputs inputs{in.distances, in.factors};
    const int all = tbb::info::default_concurrency();

    for (const int workers : {1, all}) {
        std::size_t cells = 0;
        std::size_t journeys = 0;
        // Window 1: the single departure of each request.
        const double frontier = wall_seconds(workers, [&] {
            const auto rows = mcraptor::products::frontier_matrix_with_progress(
                *in.day, footpaths, in.distances, in.factors, 1.0, requests, to, 1, {}, nullptr);
            for (const auto& row : rows)
                for (const auto& cell : row) {
                    cells += !cell.empty();
                    journeys += cell.size();
                }
        });
        const double one_to_all = wall_seconds(workers, [&] {
            raptor::drivers::one_to_all_many_with_progress(in.timetable, footpaths, requests, nullptr);
        });
        const double least = wall_seconds(workers, [&] {
            mcraptor::products::least_emissions_matrix_with_progress(*in.day, footpaths, inputs, 1.0, requests,
                                                                     all_stops, no_egress, access_metres, false, HOUR,
                                                                     {}, nullptr);
        });
        const double least_cost = wall_seconds(workers, [&] {
            raptor::drivers::least_cost_matrix_with_progress(in.timetable, footpaths, requests, HOUR, targets, {},
                                                             inputs, costs::Objective::Emissions, nullptr);
        });
        std::printf("%-12s %2d workers, %zu origins: frontier matrix %7.2f s  one-to-all %6.2f s  ratio %6.1f   "
                    "(journeys per reached cell %.2f)\n",
                    in.network.name.c_str(), workers, origins, frontier, one_to_all, frontier / one_to_all,
                    cells == 0 ? 0.0 : static_cast<double>(journeys) / static_cast<double>(cells));
        std::printf("%-12s %2d workers, %zu origins: least-emissions matrix (1 h) %7.2f s  least-cost %6.2f s  "
                    "ratio %6.1f\n",
                    in.network.name.c_str(), workers, origins, least, least_cost, least / least_cost);
        const double tbtr_frontier = wall_seconds(workers, [&] {
            in.engine->frontier_matrix_with_progress(requests, to, 1.0, 1, {}, nullptr);
        });
        const double tbtr_least = wall_seconds(workers, [&] {
            in.engine->least_emissions_matrix_with_progress(inputs, requests, all_stops, 1.0, HOUR, {}, nullptr);
        });
        std::printf("%-12s %2d workers, %zu origins: McTBTR frontier matrix %7.2f s (McRAPTOR ratio %5.2f)  "
                    "least-emissions matrix (1 h) %7.2f s (McRAPTOR ratio %5.2f)\n",
                    in.network.name.c_str(), workers, origins, tbtr_frontier, tbtr_frontier / frontier, tbtr_least,
                    tbtr_least / least);
    }
}

int run_benchmark(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : TARNIO_SHARED_DATA;
    const std::size_t pairs = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const std::size_t origins = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200;
    const std::string selection = argc > 4 ? argv[4] : "both";
    bench::for_each_selected_network(data, selection, 13 * HOUR, 8 * HOUR, [&](const Network& network) {
        Inputs inputs(network);
        std::printf("%s: %u stops, %zu trips, %u slots on the date\n", network.name.c_str(),
                    network.build.timetable.stop_count(), network.build.timetable.trip_count(),
                    inputs.day->view().slot_count());
        time_transfer_sets(inputs);
        time_profiles(inputs, pairs);
        time_matrices(inputs, origins);
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run_benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mcraptor benchmark: %s\n", error.what());
        return 1;
    }
}
