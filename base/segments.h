#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace base {

// The CPUs this process may really run on: those of its affinity mask, no
// more than its cgroup's CPU quota allows (cpu.max of its cgroup and of each
// cgroup above it, rounded up); at least 1.
int usableCpus();

// The CPUs a cgroup v2 `cpu.max` text ("QUOTA PERIOD", or "max PERIOD")
// allows, rounded up; 0 when it sets no limit or cannot be read.
int cpusOfQuota(std::string_view cpuMax);

// Work cut into `segments` pieces that `workers` threads scan in any order
// while the calling thread takes the results in order. A result lives in one
// of `slots` slots (at least 1) until it is taken, so that at most that many
// wait at a time.
struct SegmentJobs {
  std::size_t segments = 0;
  int workers = 1;
  std::size_t slots = 2;
  // Whether the calling thread also scans: while the segment it takes next
  // is not scanned yet, it scans the next one no worker has, when that
  // one's slot is free.
  bool callerScans = false;
  // On a worker thread (or the caller, as above): scans segment `segment`
  // into slot `slot`; `worker` (0 .. workers - 1; the caller's is one no
  // worker thread has, at most `workers`) names the thread, for what it
  // keeps between segments. It must not throw: a worker is noexcept (a
  // segment it cannot read is left for the caller to read again).
  std::function<void(int worker, std::size_t segment, std::size_t slot)> scan;
  // On the calling thread, for each segment in order once it is scanned;
  // false takes no further segment.
  std::function<bool(std::size_t segment, std::size_t slot)> take;
  // For tests: at most this many worker threads start (-1: as many as asked
  // and the system allows), as if the system refused the others.
  int startableThreads = -1;
};

// Runs the jobs: returns once `take` said false or took the last segment,
// with every worker thread ended. The workers take no signals. Returns false
// when no worker thread could be started, for want of threads or of memory
// (nothing was scanned or taken).
// The hand-off takes a slot's mutex twice per segment; a thread that has to
// wait (the caller only when it has nothing to scan) looks for a few
// microseconds, then sleeps on the slot's condition variable until the
// change it waits for.
bool runSegments(const SegmentJobs& jobs);

}  // namespace base
