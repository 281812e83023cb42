// The schedule of a block's tasks: single-tasking, eager and deadline.
#include <cstdint>

#include "sim_engine.h"

namespace host {
namespace sim {

// Resets all per-task state for the new rates: taskTime_ and pending_ get one slot per rate, and
// -1 in pending_ means no release is waiting.
void Scheduler::configure(std::vector<Rate> rates, Tasking tasking) {
    rates_ = std::move(rates);
    tasking_ = tasking;
    taskTime_.assign(rates_.size(), 0);
    pending_.assign(rates_.size(), -1);
    tick_ = 0;
}

void Scheduler::advance(int64_t tick, std::vector<TaskCall>& calls) {
    tick_ = tick;
    const int n = numTasks();
    switch (tasking_) {
        case Tasking::Single:
            // Single tasking makes at most one call per tick, always under task 0, once any rate
            // hits; the break keeps a tick with several hits to one call.
            for (int r = 0; r < n; ++r)
                if (hits(r, tick)) {
                    calls.push_back({0, tick, tick});
                    break;
                }
            return;
        case Tasking::Eager:
            for (int r = 0; r < n; ++r)
                if (hits(r, tick)) calls.push_back({r, tick, tick});
            return;
        case Tasking::Deadline:
            // The fastest task runs at once; a slower one is released at its
            // hit and runs after the faster tasks of the tick before its next
            // hit, the latest it may finish.
            if (n > 0 && hits(0, tick)) calls.push_back({0, tick, tick});
            for (int r = 1; r < n; ++r) {
                // A new hit replaces an older release that has not run yet, so a slow task keeps
                // at most one pending release.
                if (hits(r, tick)) pending_[static_cast<size_t>(r)] = tick;
                int64_t release = pending_[static_cast<size_t>(r)];
                // Runs the release on the last tick before its next hit: with ticks 4 and release
                // 8, 8 + 4 - 1 = 11, so the call {r, 8, 11} is made at tick 11.
                if (release >= 0 && release + rates_[static_cast<size_t>(r)].ticks - 1 <= tick) {
                    calls.push_back({r, release, tick});
                    pending_[static_cast<size_t>(r)] = -1;
                }
            }
            return;
    }
}

// Emits every release still waiting as if it ran at the last tick passed to advance(), and clears
// it.
void Scheduler::flush(std::vector<TaskCall>& calls) {
    for (size_t r = 0; r < pending_.size(); ++r)
        if (pending_[r] >= 0) {
            calls.push_back({static_cast<int>(r), pending_[r], tick_});
            pending_[r] = -1;
        }
}

int64_t Scheduler::earliestPending() const {
    // INT64_MAX means no release is pending.
    int64_t earliest = INT64_MAX;
    for (int64_t r : pending_)
        if (r >= 0 && r < earliest) earliest = r;
    return earliest;
}

void Scheduler::begin(const TaskCall& call) {
    tick_ = call.tick;
    if (tasking_ == Tasking::Single) {
        // In single tasking every task sees the current tick, so isSpecialSampleHit tests against
        // it.
        for (auto& t : taskTime_) t = call.tick;
    } else if (call.tid >= 0 && call.tid < numTasks()) {
        // Records the task's release tick rather than the run tick, so a deadline task that runs
        // at 11 for a release at 8 tests rates at 8.
        taskTime_[static_cast<size_t>(call.tid)] = call.release;
    }
}

bool Scheduler::isSampleHit(int rate, int tid) const {
    if (rate < 0 || rate >= numTasks()) return false;
    if (tasking_ == Tasking::Single) return hits(rate, tick_);
    return rate == tid;
}

bool Scheduler::isSpecialSampleHit(int outRate, int inRate, int tid) const {
    if (outRate < 0 || outRate >= numTasks() || inRate < 0 || inRate >= numTasks()) return false;
    if (tasking_ == Tasking::Single) return hits(outRate, tick_) && hits(inRate, tick_);
    // Outside single tasking only the input-rate task sees the hit, and only when the output rate
    // hits at that task's release tick.
    return tid == inRate && hits(outRate, taskTime_[static_cast<size_t>(tid)]);
}

}  // namespace sim
}  // namespace host
