// Processor-time stopwatch: readings, accumulation over runs, and the misuse warnings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "chrono.h"

namespace {

// Burns processor time until clock() has advanced by at least `seconds`.
void spin(double seconds)
{
    clock_t start = clock();
    // The volatile sink makes every increment a real memory access, so the compiler cannot drop
    // the work done between two clock() readings.
    volatile unsigned long sink = 0;
    while (static_cast<double>(clock() - start) / CLOCKS_PER_SEC < seconds)
        sink = sink + 1;
}

}  // namespace

TEST(ChronoStopwatch, ZeroFilledRecordReadsMinusOneWithWarning)
{
    CHRONO c;
    // The test depends on all bytes being zero: that is the state the stopwatch reports as not
    // initialised, while a plain local record would hold indeterminate bytes.
    std::memset(&c, 0, sizeof c);
    testing::internal::CaptureStdout();
    float v = CHRONO_read(&c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "chronometer not initialized !");
    EXPECT_EQ(v, -1.0f);
}

// One sequence of calls and the exact text it must print. The steps are lambdas without captures,
// since only those convert to a plain function pointer.
struct MisuseCase {
    const char *name;
    void (*steps)(CHRONO *);
    const char *warning;
};

class ChronoMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(ChronoMisuse, WarnsOnStandardOutputWithoutNewline)
{
    CHRONO c;
    // Each case starts from a zeroed record, so a case that wants an initialised one calls
    // CHRONO_init as its first step.
    std::memset(&c, 0, sizeof c);
    testing::internal::CaptureStdout();
    GetParam().steps(&c);
    // The whole captured output is compared, so a newline, a second warning or a repeated one
    // fails the case, and an empty expected text demands silence.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().warning);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChronoMisuse,
    testing::Values(
        MisuseCase{"start_uninitialised", [](CHRONO *c) { CHRONO_start(c); }, "chronometer not init'd !"},
        MisuseCase{"start_twice", [](CHRONO *c) { CHRONO_init(c); CHRONO_start(c); CHRONO_start(c); },
                   "chronometer already on!"},
        MisuseCase{"stop_without_start", [](CHRONO *c) { CHRONO_init(c); CHRONO_stop(c); },
                   "chronometer not started !"},
        MisuseCase{"proper_use_is_silent",
                   [](CHRONO *c) { CHRONO_init(c); CHRONO_start(c); CHRONO_stop(c); CHRONO_read(c); }, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The warning does not refuse the call: a start on a zeroed record still sets it running.
TEST(ChronoStopwatch, StartUninitialisedStillRuns)
{
    CHRONO c;
    std::memset(&c, 0, sizeof c);
    testing::internal::CaptureStdout();
    CHRONO_start(&c);
    // The text is dropped here because ChronoMisuse checks it; the call is still needed to end the
    // capture.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.running, 1);
}

TEST(ChronoStopwatch, SecondStartKeepsTheFirstRun)
{
    CHRONO c;
    CHRONO_init(&c);
    CHRONO_start(&c);
    clock_t first = c.mark;
    // Time must pass between the two starts, or a second start that took a new mark could go
    // unnoticed.
    spin(0.02);
    testing::internal::CaptureStdout();
    CHRONO_start(&c);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.mark, first);
    // The stopwatch is still running, so the reading has to include the run in progress. The limit
    // lies below the 0.02 s spun to leave room for coarse readings.
    EXPECT_GE(CHRONO_read(&c), 0.015f);
}

TEST(ChronoStopwatch, StopWithoutStartLeavesElapsed)
{
    CHRONO c;
    CHRONO_init(&c);
    CHRONO_start(&c);
    spin(0.01);
    CHRONO_stop(&c);
    // The first stop has already added its run to elapsed; the second must not add the same run
    // again.
    clock_t before = c.elapsed;
    testing::internal::CaptureStdout();
    CHRONO_stop(&c);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.elapsed, before);
}

TEST(ChronoStopwatch, AccumulatesRunsAndSkipsPausesAndSleep)
{
    CHRONO c;
    CHRONO_init(&c);
    CHRONO_start(&c);
    spin(0.05);
    CHRONO_stop(&c);
    float t1 = CHRONO_read(&c);
    spin(0.1);  // paused: not counted
    CHRONO_start(&c);
    spin(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // waiting uses no processor time
    CHRONO_stop(&c);
    float total = CHRONO_read(&c);
    EXPECT_GE(t1, 0.05f);
    EXPECT_GE(total, t1 + 0.05f);
    // The two counted runs make about 0.1 s. Counting the 0.1 s pause would give at least 0.2 and
    // counting the sleep about 0.3, both over the limit of 0.19.
    EXPECT_LT(total, 0.1f + 0.09f) << "the pause or the sleep was counted";
}

TEST(ChronoStopwatch, RestartClearsAccumulatedTime)
{
    CHRONO c;
    CHRONO_init(&c);
    CHRONO_start(&c);
    spin(0.05);
    CHRONO_stop(&c);
    // The restart returns a fresh reading, near zero although 0.05 s had been gathered, and leaves
    // the record running without a separate CHRONO_start.
    float r = CHRONO_restart(&c);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 0.02f);
    EXPECT_EQ(c.running, 1);
}
