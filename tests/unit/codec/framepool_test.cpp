// Frames worked on by several threads and handed back in order: every item made, worked on and
// taken exactly once, makes and takes in item order on the calling thread, never more items in
// flight than threads, a slot never reused before its item was taken, and a failing step that
// ends the run with no work left running.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "framepool-internal.h"

namespace {

// What the three steps saw. Each slot holds the item it was made for and the work's result on it.
struct PoolRun {
    unsigned slots = 0;
    uint32_t fail_make = 0, fail_take = 0;   // the item whose make / take fails (0: none)
    std::thread::id caller = std::this_thread::get_id();
    std::vector<uint32_t> slot_item;
    std::vector<uint64_t> slot_result;
    std::vector<uint32_t> made, taken;
    std::atomic<int> working{0};
    std::atomic<int> worked{0};
    std::atomic<bool> worker_on_caller{false};
    std::mutex m;
    std::vector<uint32_t> worked_items;
    std::string errors;

    void error(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(m);
        errors += e + "\n";
    }
};

uint64_t result_of(uint32_t item) { return uint64_t(item) * 2654435761u + 7; }

int make(void *ctx, unsigned slot, uint32_t item)
{
    auto *r = static_cast<PoolRun *>(ctx);
    if (std::this_thread::get_id() != r->caller)
        r->error("make off the calling thread");
    if (slot >= r->slots)
        r->error("slot out of range");
    else if (r->slot_item[slot] != 0)
        r->error("slot " + std::to_string(slot) + " reused before item " + std::to_string(r->slot_item[slot]) +
                 " was taken");
    if (item == r->fail_make)
        return -7;
    r->made.push_back(item);
    if (r->made.size() - r->taken.size() > r->slots)
        r->error("more items in flight than threads");
    if (slot < r->slots)
        r->slot_item[slot] = item;
    return 0;
}

int work(void *ctx, unsigned slot, uint32_t item)
{
    auto *r = static_cast<PoolRun *>(ctx);
    r->working++;
    if (r->slots > 1 && std::this_thread::get_id() == r->caller)
        r->worker_on_caller = true;
    // Early items take longest, so that later ones finish first.
    std::this_thread::sleep_for(std::chrono::microseconds(item % 4 == 1 ? 3000 : 100 * (item % 3)));
    r->slot_result[slot] = result_of(item);
    {
        std::lock_guard<std::mutex> lock(r->m);
        r->worked_items.push_back(item);
    }
    r->worked++;
    r->working--;
    return 0;
}

int take(void *ctx, unsigned slot, uint32_t item)
{
    auto *r = static_cast<PoolRun *>(ctx);
    if (std::this_thread::get_id() != r->caller)
        r->error("take off the calling thread");
    if (r->slot_item[slot] != item)
        r->error("item " + std::to_string(item) + " taken from a slot holding " + std::to_string(r->slot_item[slot]));
    if (r->slot_result[slot] != result_of(item))
        r->error("item " + std::to_string(item) + " taken before its work ended");
    r->slot_item[slot] = 0;
    if (item == r->fail_take)
        return -9;
    r->taken.push_back(item);
    return 0;
}

std::vector<uint32_t> one_to(uint32_t n)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 1; i <= n; i++)
        v.push_back(i);
    return v;
}

struct PoolCase {
    uint32_t count;
    unsigned threads;
    uint32_t fail_make, fail_take;
    int result;
    friend std::ostream &operator<<(std::ostream &os, const PoolCase &c)
    {
        return os << c.count << " items, " << c.threads << " threads, make fails at " << c.fail_make
                  << ", take fails at " << c.fail_take;
    }
};

class FramePoolRun : public ::testing::TestWithParam<PoolCase> {};

TEST_P(FramePoolRun, MakesAndTakesInOrderWithBoundedItemsInFlight)
{
    const PoolCase &c = GetParam();
    PoolRun r;
    r.slots = std::max(1u, std::min<unsigned>(c.threads, c.count));
    r.slot_item.assign(r.slots, 0);
    r.slot_result.assign(r.slots, 0);
    r.fail_make = c.fail_make;
    r.fail_take = c.fail_take;
    EXPECT_EQ(c.result, zk_run_ordered(c.count, c.threads, &r, make, work, take));
    EXPECT_EQ("", r.errors);
    EXPECT_FALSE(r.worker_on_caller) << "work of a pooled run on the calling thread";
    // Nothing is still working once the call returned, and nothing starts afterwards.
    EXPECT_EQ(0, r.working.load());
    const int worked = r.worked.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(worked, r.worked.load());

    // Makes and takes are each 1, 2, 3 ... up to where the run ended: a failing make ends it with
    // the items before it made (those still in flight not taken); a failing take with the items
    // after it that were in flight made but not taken.
    const uint32_t m = uint32_t(r.made.size()), t = uint32_t(r.taken.size());
    EXPECT_EQ(one_to(m), r.made);
    EXPECT_EQ(one_to(t), r.taken);
    if (c.fail_make) {
        EXPECT_EQ(c.fail_make - 1, m);
        EXPECT_LE(t, m);
        EXPECT_GE(t + r.slots, c.fail_make);
    } else if (c.fail_take) {
        EXPECT_EQ(c.fail_take - 1, t);
        EXPECT_GE(m, c.fail_take);
        EXPECT_LE(m, std::min(c.count, t + r.slots));
    } else {
        EXPECT_EQ(c.count, m);
        EXPECT_EQ(c.count, t);
    }
    const uint32_t last_made = m;
    // Every item taken was worked on; no item was worked on twice or without being made.
    std::vector<uint32_t> w = r.worked_items;
    std::sort(w.begin(), w.end());
    EXPECT_TRUE(std::adjacent_find(w.begin(), w.end()) == w.end());
    EXPECT_TRUE(w.empty() || w.back() <= last_made);
    EXPECT_GE(w.size(), r.taken.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePoolRun, ::testing::Values(
    PoolCase{1, 8, 0, 0, 0},
    PoolCase{37, 1, 0, 0, 0},
    PoolCase{37, 2, 0, 0, 0},
    PoolCase{37, 3, 0, 0, 0},
    PoolCase{5, 8, 0, 0, 0},
    PoolCase{0, 4, 0, 0, 0},
    PoolCase{37, 1, 11, 0, -7},
    PoolCase{37, 4, 11, 0, -7},
    PoolCase{37, 4, 1, 0, -7},
    PoolCase{37, 4, 0, 9, -9},
    PoolCase{37, 3, 0, 37, -9}));

struct ThreadsCase {
    const char *value;   // null: unset
    int want;            // 0: the processors
};

TEST(FramePoolThreads, ZarnelThreadsChoosesOrTheProcessorsDo)
{
    const char *saved = std::getenv("ZARNEL_THREADS");
    std::string keep = saved ? saved : "";
    unsetenv("ZARNEL_THREADS");
    const unsigned processors = zk_threads();
    EXPECT_GE(processors, 1u);
    const ThreadsCase cases[] = {{"1", 1}, {"3", 3}, {"256", 256}, {"257", 256}, {"99999999999999999999", 256},
                                 {"0", 0}, {"", 0}, {"-2", 0}, {"2x", 0}, {" 2", 0}, {"two", 0}};
    for (const ThreadsCase &c : cases) {
        setenv("ZARNEL_THREADS", c.value, 1);
        EXPECT_EQ(c.want ? unsigned(c.want) : processors, zk_threads()) << "ZARNEL_THREADS=\"" << c.value << "\"";
    }
    if (saved)
        setenv("ZARNEL_THREADS", keep.c_str(), 1);
    else
        unsetenv("ZARNEL_THREADS");
}

}  // namespace
