/*
 * Exercises the log dispatch and the helpers that emit through it: phase timers, progress tickers
 * and worker pools. The fixture routes records into one global list, which the tests read after
 * the calls they make. Dispatch and threshold outlive a single test, so the fixture sets the
 * threshold and empties the list before each one. The list has a lock because the ticker is driven
 * from four threads.
 */
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/phase_timer.h"
#include "runtime/progress_ticker.h"
#include "runtime/workers.h"

namespace tarnio::log {
namespace {

// Owns copies of a record's texts, so a test can read them after the emitting call has returned.
struct Captured {
    std::string target;
    std::uint32_t level;
    std::string message;
    std::optional<std::string> phase;
    std::optional<double> elapsed;
    std::optional<std::uint64_t> done;
    std::optional<std::uint64_t> total;
};

std::mutex captured_mutex;
std::vector<Captured> captured;

void capture(const Record& record) {
    const std::lock_guard lock(captured_mutex);
    Captured c{std::string(record.target), record.level, std::string(record.message),
               std::nullopt, record.elapsed, std::nullopt, std::nullopt};
    if (record.phase) c.phase = std::string(*record.phase);
    if (record.progress) {
        c.done = record.progress->done;
        c.total = record.progress->total;
    }
    captured.push_back(c);
}

class LogTest : public ::testing::Test {
protected:
    // Only the first install in a process takes effect; later calls return false, which is ignored
    // here. Threshold 0 lets DEBUG records through.
    void SetUp() override {
        install_dispatch(capture);
        set_threshold(0);
        captured.clear();
    }
    // Stops delivery between tests, so records from other code do not land in the list.
    void TearDown() override { set_threshold(UINT32_MAX); }
};

TEST_F(LogTest, FirstDispatchWinsAndThresholdGatesDelivery) {
    // SetUp has already installed capture, so this dispatch is refused, and the record found in
    // the list below shows that capture is still in use.
    EXPECT_FALSE(install_dispatch([](const Record&) {}));
    set_threshold(20);
    emit_full(BUILD, DEBUG, [] { return std::string("hidden"); });
    emit_full(BUILD, WARNING, [] { return std::string("shown"); });
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].message, "shown");
    EXPECT_EQ(captured[0].level, WARNING);
}

TEST_F(LogTest, UndeliverableRecordsNeverBuildTheirMessage) {
    set_threshold(UINT32_MAX);
    bool built = false;
    emit_full(BUILD, WARNING, [&] {
        built = true;
        return std::string();
    });
    EXPECT_FALSE(built);
}

TEST_F(LogTest, PhaseRecordsCarryTheDoneTextAndElapsedOnly) {
    // Starting emits the first text at DEBUG, finishing emits the second at INFO with the time
    // appended. The expected "0.0 s" relies on the empty phase being short enough to round to
    // zero.
    PhaseTimer::start(BUILD, "build.tbtr", "precomputing the TBTR transfer set",
                      "precomputed the TBTR transfer set")
        .finish();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].level, DEBUG);
    EXPECT_EQ(captured[0].message, "precomputing the TBTR transfer set");
    EXPECT_FALSE(captured[0].phase);
    EXPECT_FALSE(captured[0].elapsed);
    EXPECT_EQ(captured[1].level, INFO);
    EXPECT_EQ(captured[1].message, "precomputed the TBTR transfer set in 0.0 s");
    EXPECT_EQ(captured[1].phase, "build.tbtr");
    ASSERT_TRUE(captured[1].elapsed);
    EXPECT_GE(*captured[1].elapsed, 0.0);
}

TEST_F(LogTest, PhaseStartIsSilentAtInfoThreshold) {
    // A level equal to the threshold still passes, so the finish record remains while the DEBUG
    // start is dropped.
    set_threshold(INFO);
    PhaseTimer::start(ARTIFACT, "artifact.save.encode", "encoding the artifact payload",
                      "encoded the artifact payload")
        .finish();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].target, "tarnio.artifact");
    EXPECT_EQ(captured[0].phase, "artifact.save.encode");
}

// Ticks `total` units from several threads; returns the reported marks.
std::vector<std::uint64_t> marks_for(std::uint64_t total) {
    captured.clear();
    ProgressTicker ticker("travel_time_matrix", total);
    std::vector<std::thread> threads;
    // fetch_add returns the old value, so exactly `total` claims lead to a tick, whichever thread
    // makes them; each thread then ends on one claim too many.
    std::atomic<std::uint64_t> claimed{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (claimed.fetch_add(1) < total) ticker.tick();
        });
    for (auto& thread : threads) thread.join();
    std::vector<std::uint64_t> marks;
    for (const auto& record : captured) {
        EXPECT_EQ(record.target, "tarnio.matrix");
        EXPECT_EQ(record.level, INFO);
        EXPECT_EQ(record.total, total);
        marks.push_back(*record.done);
    }
    return marks;
}

// The steps equal total / 20 rounded up: 45 / 20 = 2.25 gives 3, hence 45 / 3 = 15 marks; 50 also
// gives 3 and ends at mark 48, not 50. A total of 39 reports nothing.
TEST_F(LogTest, ProgressMarksAreEachReportedOnceInOrder) {
    const struct {
        std::uint64_t total;
        std::uint64_t count;
        std::uint64_t step;
    } cases[] = {{39, 0, 0}, {40, 20, 2}, {45, 15, 3}, {50, 16, 3}, {1000, 20, 50}};
    for (const auto& c : cases) {
        const auto marks = marks_for(c.total);
        ASSERT_EQ(marks.size(), c.count) << c.total;
        for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], (i + 1) * c.step) << c.total;
    }
}

TEST_F(LogTest, ProgressMessageText) {
    ProgressTicker ticker("probe", 40);
    ticker.tick();
    ticker.tick();
    ASSERT_EQ(captured.size(), 1u);
    const std::string& message = captured[0].message;
    // The elapsed time varies, so only the start and the last 11 characters, the length of " s
    // elapsed)", are compared.
    EXPECT_EQ(message.rfind("probe 5% (2/40 origins, ", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 11), " s elapsed)") << message;
}

TEST_F(LogTest, TickerStaysOffWhenInfoIsNotDeliverable) {
    set_threshold(30);
    ProgressTicker ticker("probe", 100);
    EXPECT_FALSE(ticker.enabled());
}

TEST_F(LogTest, WithWorkersReportsThePoolWidth) {
    // Inside the job, max_concurrency gives the width of the arena it runs in, and with_workers
    // hands the job's result back.
    const int width = workers::with_workers("probe", 2, [] { return tbb::this_task_arena::max_concurrency(); });
    EXPECT_EQ(width, 2);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].message, "probe on 2 workers");
    EXPECT_EQ(captured[0].target, "tarnio.matrix");
    EXPECT_EQ(captured[0].level, DEBUG);
    // Absurd widths fall back to the process-wide pool instead of failing.
    EXPECT_EQ(workers::with_workers("probe", std::uint64_t{1} << 40,
                                    [] { return tbb::this_task_arena::max_concurrency(); }),
              workers::default_width());
    EXPECT_EQ(workers::with_workers("probe", 0, [] { return tbb::this_task_arena::max_concurrency(); }),
              workers::default_width());
}

TEST_F(LogTest, WithWorkersPropagatesJobExceptions) {
    // The return type is spelled out because a body that only throws would deduce void.
    EXPECT_THROW(workers::with_workers("probe", 3, []() -> int { throw std::bad_alloc(); }),
                 std::bad_alloc);
}

}  // namespace
}  // namespace tarnio::log
