// The one way work runs in parallel: threads that join what started and carry
// failures back, the ordered executor (order, window, budgets, stop), and the
// dispatch of a screen to worker processes (MPI's rank 0) over a fake link.
#include "core/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_group.h"
#include "report/json_reader.h"
#include "screen/remote_workers.h"

namespace kavolta {
namespace {

using namespace std::chrono_literals;

// A worker that throws ends neither the process nor the other workers'
// wait: the first failure reaches the caller once every thread has ended.
TEST(Workers, FailureReachesTheCaller) {
    std::atomic<int> runs{0};
    std::atomic<bool> stop{false};
    EXPECT_THROW(run_on_threads(
                     3,
                     [&](int) {
                         if (runs.fetch_add(1) == 1) throw std::runtime_error("worker failed");
                     },
                     [&] { stop = true; }),
                 std::runtime_error);
    EXPECT_EQ(runs.load(), 3);
    EXPECT_TRUE(stop.load());
    EXPECT_NO_THROW(run_on_threads(2, [](int) {}));
}

// Jobs 0..count-1 whose work takes longer for earlier jobs, so that they
// finish out of order; `out` tracks how many are out at once.
struct Jobs {
    explicit Jobs(int n) : count(n) {}
    int count;
    std::mutex mutex;
    int next = 0, out = 0, most_out = 0;

    std::optional<int> take() {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == count) return std::nullopt;
        ++out;
        most_out = std::max(most_out, out);
        return next++;
    }
    int work(int job) {
        std::this_thread::sleep_for(std::chrono::microseconds(200 * ((count - job) % 7)));
        return job * 10;
    }
    void taken_back() {
        std::lock_guard<std::mutex> lock(mutex);
        --out;
    }
};

TEST(OrderedExecutor, HandsResultsBackInOrderWithinItsWindow) {
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        Jobs jobs(40);
        OrderedExecutor<int, int> executor(
            ExecutorSettings{threads, 6, {}}, [&] { return jobs.take(); },
            [&](int& job, const JobContext& context) {
                EXPECT_EQ(context.on_caller, threads == 1);
                return jobs.work(job);
            });
        for (int k = 0; k < 40; ++k) {
            const std::optional<int> r = executor.next();
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, k * 10);
            jobs.taken_back();
        }
        EXPECT_FALSE(executor.next().has_value());
        // The result just handed back still counts here until the test notes it.
        EXPECT_LE(jobs.most_out, threads == 1 ? 1 : 6 + 1);
    }
}

// A failure of the source comes where it stood, after every result before
// it; a failure of one job comes in that job's place.
TEST(OrderedExecutor, FailuresComeInTheirPlace) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        int next = 0;
        OrderedExecutor<int, int> executor(
            ExecutorSettings{threads, 0, {}},
            [&]() -> std::optional<int> {
                if (next == 5) throw std::runtime_error("list broken at 5");
                return next++;
            },
            [](int& job, const JobContext&) {
                if (job == 2) throw std::logic_error("job 2 failed");
                return job;
            });
        EXPECT_EQ(executor.next(), 0);
        EXPECT_EQ(executor.next(), 1);
        EXPECT_THROW(executor.next(), std::logic_error);
        EXPECT_EQ(executor.next(), 3);
        EXPECT_EQ(executor.next(), 4);
        EXPECT_THROW(executor.next(), std::runtime_error);
    }
}

// Once no job waits, the jobs still running get the threads of the idle workers.
TEST(OrderedExecutor, RunningJobsGetTheIdleThreadsOnceTheSourceEnds) {
    std::atomic<int> last_budget{0};
    std::atomic<bool> release{false};
    OrderedExecutor<int, int> executor(
        ExecutorSettings{4, 0, {}},
        [n = 0]() mutable -> std::optional<int> {
            if (n == 2) return std::nullopt;
            return n++;
        },
        [&](int& job, const JobContext& context) {
            if (job == 1) {
                // The long job: it waits until it is given every thread. The
                // budget may grow in steps (1, 2, 4) as the other workers go idle.
                for (int i = 0; i < 20000 && context.budget.threads() < 4; ++i) std::this_thread::sleep_for(100us);
                last_budget = context.budget.threads();
                while (!release) std::this_thread::sleep_for(100us);
            }
            return job;
        });
    EXPECT_EQ(executor.next(), 0);
    while (last_budget == 0) std::this_thread::sleep_for(100us);
    EXPECT_EQ(last_budget.load(), 4);
    release = true;
    EXPECT_EQ(executor.next(), 1);
    EXPECT_FALSE(executor.next().has_value());
}

// A stop request (Ctrl-C in an interactive session) hands out no more jobs,
// lets the running ones finish, joins every thread and ends with Cancelled.
TEST(OrderedExecutor, StopRequestEndsTheWorkCleanly) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        std::stop_source stop;
        std::atomic<int> started{0}, finished{0};
        {
            OrderedExecutor<int, int> executor(
                ExecutorSettings{threads, 0, stop.get_token()},
                [n = 0]() mutable -> std::optional<int> { return n++; },  // without end
                [&](int& job, const JobContext&) {
                    ++started;
                    std::this_thread::sleep_for(2ms);
                    ++finished;
                    return job;
                });
            EXPECT_EQ(executor.next(), 0);
            EXPECT_EQ(executor.next(), 1);
            std::thread stopper([&] { stop.request_stop(); });
            stopper.join();
            EXPECT_THROW(
                {
                    for (;;) executor.next();
                },
                Cancelled);
            EXPECT_EQ(started.load(), finished.load()) << "every job started was finished before next() threw";
            const int after_stop = started;
            std::this_thread::sleep_for(10ms);
            EXPECT_EQ(started.load(), after_stop) << "no job starts after the stop";
        }
    }
}

// A fake link to worker processes: each worker answers its target with a
// record once the test releases it, in the order the test chooses.
class FakeLink : public WorkerLink {
public:
    explicit FakeLink(int workers) : workers_(workers) {}
    int workers() const override { return workers_; }
    void send_reference(int, const std::string&) override {}
    void send_target(int worker, const std::string& message) override {
        events.push_back("target " + std::to_string(worker));
        pending[worker] = target_from_message(message);
    }
    void send_stop(int worker) override { events.push_back("stop " + std::to_string(worker)); }
    std::pair<int, std::string> receive_record() override {
        if (answer_order.empty()) throw std::logic_error("a record was awaited that no worker sends");
        const int worker = answer_order.front();
        answer_order.pop_front();
        events.push_back("record " + std::to_string(worker));
        const ScreenTarget t = pending.at(worker);
        pending.erase(worker);
        if (garbled.count(t.index)) return {worker, "{\"record\": \"target\", cut"};
        TargetResult r;
        r.index = t.index;
        r.line = t.line;
        r.target = t.structure;
        r.site = t.site;
        return {worker, transport_line(r)};
    }

    std::deque<int> answer_order;  // which worker answers next
    std::set<long long> garbled;   // targets whose record arrives unreadable
    std::vector<std::string> events;
    std::map<int, ScreenTarget> pending;

private:
    int workers_;
};

// A source of `count` targets.
class CountingSource : public TargetSource {
public:
    explicit CountingSource(long long count) : count_(count) {}
    std::optional<ScreenTarget> next() override {
        if (seen_ == count_) return std::nullopt;
        ++seen_;
        return ScreenTarget{seen_, seen_ + 1, "t" + std::to_string(seen_) + ".pdb", "site.txt"};
    }
    long long targets() const override { return seen_; }
    std::string digest() const override { return ""; }

private:
    long long count_, seen_ = 0;
};

// Records come back in any order and are handed out in input order; when the
// run stops early, every busy worker's record is taken back before any worker
// is told to stop, whatever order they answer in (a worker told to stop while
// it still sends a large record would block for ever).
TEST(RemoteWorkers, RecordsInOrderAndNoWorkerStoppedWhileBusy) {
    FakeLink link(3);
    CountingSource source(6);
    {
        RemoteWorkers workers(link, 64);
        link.answer_order = {2, 0};  // the third worker answers first
        const std::optional<TargetResult> first = workers.next(source);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->index, 1);
        // The run ends here (a failed target, say): workers 1 and 2 are busy
        // and answer the last worker first.
        link.answer_order = {2, 1};
        workers.stop();
    }
    std::map<int, std::size_t> record_at, stop_at;
    for (std::size_t i = 0; i < link.events.size(); ++i) {
        const std::string& e = link.events[i];
        const int worker = e.back() - '0';
        if (e.rfind("record", 0) == 0) record_at[worker] = i;
        if (e.rfind("stop", 0) == 0) stop_at[worker] = i;
    }
    ASSERT_EQ(stop_at.size(), 3u);
    for (int w = 0; w < 3; ++w) {
        ASSERT_TRUE(record_at.count(w)) << "worker " << w << " was stopped with its record unread";
        EXPECT_LT(record_at[w], stop_at[w]) << "worker " << w;
    }
    EXPECT_TRUE(link.pending.empty());
}

// A record that cannot be read back becomes that target's failure; its
// worker is free again (else the run would wait on it for ever at the end).
TEST(RemoteWorkers, AnUnreadableRecordFailsItsTargetAndFreesItsWorker) {
    FakeLink link(2);
    CountingSource source(3);
    link.garbled = {2};
    link.answer_order = {1, 0, 1};
    RemoteWorkers workers(link, 64);
    std::vector<TargetResult> records;
    while (std::optional<TargetResult> r = workers.next(source)) records.push_back(*r);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].ok());
    ASSERT_FALSE(records[1].ok());
    EXPECT_EQ(records[1].index, 2);
    EXPECT_EQ(records[1].target, "t2.pdb");
    EXPECT_EQ(records[1].error.rfind("ERROR:\tThe record of target 2 came back from worker 2 unreadable: ", 0), 0u)
        << records[1].error;
    EXPECT_TRUE(records[2].ok());
    workers.stop();  // returns: no worker is left busy
    EXPECT_EQ(link.events.back(), "stop 1");
}

}  // namespace
}  // namespace kavolta
