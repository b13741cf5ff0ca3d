/* Frames worked on by several threads at once, made and taken back in frame order on the
   calling thread. */
#include "framepool-internal.h"

#include <sched.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

unsigned processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

/* The queue between the calling thread and the workers. */
struct Pool {
    std::mutex m;
    std::condition_variable wake;   /* a worker: an item queued, or the end */
    std::condition_variable done;   /* the caller: a slot's work finished */
    std::deque<std::pair<unsigned, uint32_t>> queue;
    std::vector<char> finished;     /* per slot: the work of its current item is over */
    bool closing = false;           /* no more items; workers leave once the queue is empty */
    bool cancelled = false;         /* queued work is skipped */
    std::vector<std::thread> workers;

    void *ctx;
    zk_step_func work;

    void run_worker()
    {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [this] { return closing || !queue.empty(); });
            if (queue.empty())
                return;
            auto [slot, item] = queue.front();
            queue.pop_front();
            const bool skip = cancelled;
            lock.unlock();
            if (!skip)
                work(ctx, slot, item);
            lock.lock();
            finished[slot] = 1;
            done.notify_all();
        }
    }

    /* Stops the workers after the work already begun and joins them. */
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            closing = true;
            cancelled = true;
        }
        wake.notify_all();
        for (std::thread &t : workers)
            t.join();
    }
};

int run_serial(uint32_t count, void *ctx, zk_step_func make, zk_step_func work, zk_step_func take)
{
    for (uint32_t item = 1; item <= count; item++) {
        int r = make(ctx, 0, item);
        if (r != 0)
            return r;
        work(ctx, 0, item);
        r = take(ctx, 0, item);
        if (r != 0)
            return r;
    }
    return 0;
}

int run_pool(uint32_t count, unsigned threads, void *ctx, zk_step_func make, zk_step_func work,
             zk_step_func take)
{
    Pool pool;
    pool.ctx = ctx;
    pool.work = work;
    pool.finished.assign(threads, 0);
    pool.workers.reserve(threads);
    for (unsigned i = 0; i < threads; i++) {
        try {
            pool.workers.emplace_back([&pool] { pool.run_worker(); });
        } catch (...) {
            break;  // go on with the threads that started
        }
    }
    if (pool.workers.empty())
        return run_serial(count, ctx, make, work, take);
    /* As many items in flight as there are threads: each has a slot of its own. */
    const unsigned slots = threads;
    uint32_t made = 0;
    for (uint32_t next = 1; next <= count; next++) {
        while (made < count && made - (next - 1) < slots) {
            const unsigned slot = made % slots;
            int r = make(ctx, slot, made + 1);
            if (r != 0)
                return r;  // the pool's end waits for the work begun
            made++;
            {
                std::lock_guard<std::mutex> lock(pool.m);
                pool.finished[slot] = 0;
                pool.queue.emplace_back(slot, made);
            }
            pool.wake.notify_one();
        }
        const unsigned slot = (next - 1) % slots;
        {
            std::unique_lock<std::mutex> lock(pool.m);
            pool.done.wait(lock, [&pool, slot] { return pool.finished[slot] != 0; });
        }
        int r = take(ctx, slot, next);
        if (r != 0)
            return r;
    }
    return 0;
}

}  // namespace

unsigned zk_threads(void)
{
    const char *v = std::getenv("ZARNEL_THREADS");
    if (v != nullptr && *v >= '0' && *v <= '9') {
        char *end = nullptr;
        unsigned long n = std::strtoul(v, &end, 10);
        if (*end == '\0' && n >= 1)
            return n > ZK_MAX_THREADS ? ZK_MAX_THREADS : static_cast<unsigned>(n);
    }
    unsigned n = processors();
    return n > ZK_MAX_THREADS ? ZK_MAX_THREADS : n;
}

int zk_run_ordered(uint32_t count, unsigned threads, void *ctx, zk_step_func make, zk_step_func work,
                   zk_step_func take)
{
    if (threads > count)
        threads = count;
    if (threads <= 1)
        return run_serial(count, ctx, make, work, take);
    try {
        return run_pool(count, threads, ctx, make, work, take);
    } catch (...) {
        /* A lock that could not be taken: the workers are joined by the pool's end. */
        return -1;
    }
}
