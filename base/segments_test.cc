#include "base/segments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(Segments, CpusOfQuota) {
  struct Case {
    std::string cpuMax;
    int cpus;
  };
  const std::vector<Case> cases = {
      {"max 100000", 0},      {"max 100000\n", 0},  {"100000 100000", 1},
      {"150000 100000\n", 2}, {"200000 100000", 2}, {"50000 100000", 1},
      {"1 100000", 1},        {"400000 100000", 4}, {"", 0},
      {"garbage", 0},         {"100000 0", 0},      {"-5 100000", 0},
      {"100000x 100000", 0},  {"0 100000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cpusOfQuota(c.cpuMax), c.cpus) << "cpu.max: \"" << c.cpuMax << "\"";
}

TEST(Segments, UsableCpusWithinTheMachine) {
  const int cpus = usableCpus();
  EXPECT_GE(cpus, 1);
  EXPECT_LE(cpus, 4096);
}

// Every segment is scanned once and taken in order, whatever the number of
// workers and slots, and whether the caller scans too (under a number no
// worker has); a take that says false ends the run there.
TEST(Segments, TakenInOrder) {
  for (const bool callerScans : {false, true}) {
    for (int workers : {1, 2, 5}) {
      for (std::size_t slots : {1u, 2u, 7u}) {
        std::vector<std::size_t> inSlot(slots, 0);
        std::vector<std::atomic<int>> scans(100);
        std::vector<std::atomic<int>> byWorker(static_cast<std::size_t>(workers) + 1);
        std::vector<std::size_t> taken;
        SegmentJobs jobs;
        jobs.segments = 100;
        jobs.workers = workers;
        jobs.slots = slots;
        jobs.callerScans = callerScans;
        const std::thread::id caller = std::this_thread::get_id();
        jobs.scan = [&](int worker, std::size_t segment, std::size_t slot) {
          ++scans[segment];
          inSlot[slot] = segment;
          EXPECT_EQ(worker == workers, std::this_thread::get_id() == caller) << "worker " << worker;
          if (worker >= 0 && worker <= workers) ++byWorker[static_cast<std::size_t>(worker)];
        };
        jobs.take = [&](std::size_t segment, std::size_t slot) {
          EXPECT_EQ(inSlot[slot], segment);
          taken.push_back(segment);
          return segment < 60;
        };
        ASSERT_TRUE(runSegments(jobs));
        const std::string what = "workers " + std::to_string(workers) + ", slots " + std::to_string(slots) +
                                 (callerScans ? ", the caller scanning" : "");
        if (!callerScans) {
          EXPECT_EQ(byWorker.back().load(), 0) << what;
        }
        ASSERT_EQ(taken.size(), 61u) << what;
        for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i) << what;
        for (std::size_t i = 0; i < 61; ++i) EXPECT_EQ(scans[i].load(), 1) << what << ", segment " << i;
        for (std::size_t i = 61; i < 100; ++i) EXPECT_LE(scans[i].load(), 1) << what << ", segment " << i;
      }
    }
  }
}

// Many tiny segments hand over slots far more often than real logs do, so a
// wake-up that is lost shows here as a hang (the test's time limit ends it).
// Every shape of the hand-off: one worker and one slot, where every segment
// waits for the caller; more workers than slots; more slots than workers;
// the caller scanning too, as the tally has it (twice the workers and two
// slots) and with fewer slots. Now and then a scan or a take lasts longer
// than a waiter looks before it sleeps, so that both sides also go to sleep
// and are woken.
TEST(Segments, ManyTinySegmentsNeverHang) {
  struct Shape {
    int workers;
    std::size_t slots;
    bool callerScans;
  };
  for (const Shape shape : {Shape{1, 1, false}, Shape{1, 2, false}, Shape{4, 2, false}, Shape{3, 8, false},
                            Shape{1, 1, true}, Shape{1, 4, true}, Shape{4, 2, true}, Shape{3, 8, true}}) {
    for (int round = 0; round < 3; ++round) {
      std::atomic<std::size_t> scanned{0};
      std::size_t taken = 0;
      SegmentJobs jobs;
      jobs.segments = 20000;
      jobs.workers = shape.workers;
      jobs.slots = shape.slots;
      jobs.callerScans = shape.callerScans;
      jobs.scan = [&](int, std::size_t segment, std::size_t) {
        if (segment % 61 == 0) std::this_thread::sleep_for(std::chrono::microseconds(30));
        scanned.fetch_add(1, std::memory_order_relaxed);
      };
      jobs.take = [&](std::size_t segment, std::size_t) {
        if (segment % 53 == 0) std::this_thread::sleep_for(std::chrono::microseconds(30));
        EXPECT_EQ(segment, taken);
        ++taken;
        return true;
      };
      ASSERT_TRUE(runSegments(jobs));
      ASSERT_EQ(taken, jobs.segments) << "workers " << shape.workers << ", slots " << shape.slots
                                      << (shape.callerScans ? ", the caller scanning" : "");
      ASSERT_EQ(scanned.load(), jobs.segments);
    }
  }
}

// A take that throws ends the run: the workers waiting for a slot are woken
// and end, and the exception reaches the caller.
TEST(Segments, ThrowingTakeEndsTheWorkers) {
  for (const bool callerScans : {false, true}) {
    for (int workers : {1, 4}) {
      SegmentJobs jobs;
      jobs.segments = 1000;
      jobs.workers = workers;
      jobs.slots = 2;
      jobs.callerScans = callerScans;
      jobs.scan = [](int, std::size_t, std::size_t) {};
      jobs.take = [](std::size_t segment, std::size_t) {
        if (segment == 10) throw std::runtime_error("take failed");
        return true;
      };
      EXPECT_THROW(runSegments(jobs), std::runtime_error);
    }
  }
}

// No thread started: nothing scanned or taken, and the caller is told.
TEST(Segments, NoThreadStartedIsSaid) {
  SegmentJobs jobs;
  jobs.segments = 10;
  jobs.workers = 4;
  // Caps the 4 workers at 0.
  jobs.startableThreads = 0;
  int calls = 0;
  jobs.scan = [&](int, std::size_t, std::size_t) { ++calls; };
  jobs.take = [&](std::size_t, std::size_t) {
    ++calls;
    return true;
  };
  EXPECT_FALSE(runSegments(jobs));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace base
