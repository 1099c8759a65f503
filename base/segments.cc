#include "base/segments.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

namespace {

// The first line of `path` (empty when it cannot be read).
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Where the cgroup v2 hierarchy is mounted, and the cgroup of this process
// below it ("" for the top); nothing found: an empty mount point.
struct OwnCgroup {
  std::string mountPoint;
  std::string path;
};

OwnCgroup ownCgroup() {
  OwnCgroup own;
  std::string mountRoot;
  {
    // mountinfo: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS ... - TYPE SOURCE ...
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
      const std::size_t dash = line.find(" - cgroup2 ");
      if (dash == std::string::npos) continue;
      std::string fields[5];
      std::size_t at = 0;
      for (std::string& field : fields) {
        const std::size_t end = std::min(line.find(' ', at), dash);
        field = line.substr(at, end - at);
        at = end + 1;
      }
      mountRoot = fields[3];
      own.mountPoint = fields[4];
      break;
    }
  }
  if (own.mountPoint.empty()) return own;
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    own.path = line.substr(3);
    if (mountRoot != "/" && own.path.rfind(mountRoot, 0) == 0) own.path = own.path.substr(mountRoot.size());
    if (own.path == "/") own.path.clear();
    return own;
  }
  own.mountPoint.clear();
  return own;
}

// The fewest CPUs the quotas of the cgroup and of those above it allow; 0
// for no limit.
int cgroupCpus(const OwnCgroup& own) {
  int fewest = 0;
  std::string path = own.path;
  for (;;) {
    const int cpus = cpusOfQuota(firstLine(own.mountPoint + path + "/cpu.max"));
    if (cpus > 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
    if (path.empty()) break;
    path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  }
  return fewest;
}

}  // namespace

int cpusOfQuota(std::string_view cpuMax) {
  const std::size_t blank = cpuMax.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string_view quotaText = cpuMax.substr(0, blank);
  std::string_view periodText = cpuMax.substr(blank + 1);
  while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' ')) periodText.remove_suffix(1);
  std::uint64_t quota = 0;
  std::uint64_t period = 0;
  const auto q = std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
  const auto p = std::from_chars(periodText.data(), periodText.data() + periodText.size(), period);
  if (q.ec != std::errc() || q.ptr != quotaText.data() + quotaText.size()) return 0;  // "max" or unreadable
  if (p.ec != std::errc() || p.ptr != periodText.data() + periodText.size() || period == 0 || quota == 0) return 0;
  const std::uint64_t cpus = (quota + period - 1) / period;
  return cpus > 4096 ? 4096 : static_cast<int>(cpus);
}

int usableCpus() {
  int cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  const OwnCgroup own = ownCgroup();
  if (!own.mountPoint.empty()) {
    const int quota = cgroupCpus(own);
    if (quota > 0 && quota < cpus) cpus = quota;
  }
  return cpus < 1 ? 1 : cpus;
}

namespace {

// Tells the processor that this thread is spinning (x86 PAUSE, Arm YIELD).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// How often a waiter looks at a counter before it sleeps: a microsecond or
// a few, so that a hand-off between busy threads mostly costs no sleep and
// no wake-up, while a waiter that must wait longer leaves its CPU to the
// others at once (the workers and the caller may be more threads than CPUs).
constexpr int kSpins = 200;

// The shared state of a run. Each slot has a mutex, a condition variable
// and two counters: `ready`, one more than the number of the segment last
// scanned into it, and `turn`, the number of the segment that may use it
// next. Numbers are kept modulo 2^32, far more than the slots. A counter
// changes only under the slot's mutex and its waiters are woken after: a
// waiter that saw the old value under the mutex is asleep on the condition
// variable before the change, so it cannot miss the wake-up.
struct Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::uint32_t> ready{0};
  std::atomic<std::uint32_t> turn{0};

  // Sets `counter` (one of this slot's) and wakes the slot's waiters.
  void set(std::atomic<std::uint32_t>& counter, std::uint32_t value) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      counter.store(value, std::memory_order_release);
    }
    changed.notify_all();
  }

  // Returns once `done()` holds: it looks a while, then sleeps until a change.
  template <class Done>
  void waitUntil(Done done) {
    for (int i = 0; i < kSpins; ++i) {
      if (done()) return;
      cpuRelax();
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, done);
  }
};

struct Ring {
  explicit Ring(const SegmentJobs& j) : jobs(j), slots(std::make_unique<Slot[]>(j.slots)) {
    for (std::size_t i = 0; i < j.slots; ++i) slots[i].turn.store(static_cast<std::uint32_t>(i));
  }

  const SegmentJobs& jobs;
  std::atomic<std::size_t> next{0};  // the next segment a worker takes
  std::atomic<bool> stop{false};     // set before every slot's mutex is taken once
  std::unique_ptr<Slot[]> slots;
  std::vector<std::thread> threads;

  void work(int worker) noexcept {
    for (;;) {
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= jobs.segments) return;
      const std::size_t slot = index % jobs.slots;
      Slot& s = slots[slot];
      // The slot is free once the caller took the segment that used it last.
      const auto mine = static_cast<std::uint32_t>(index);
      s.waitUntil(
          [&] { return stop.load(std::memory_order_acquire) || s.turn.load(std::memory_order_acquire) == mine; });
      if (stop.load(std::memory_order_acquire)) return;
      jobs.scan(worker, index, slot);
      s.set(s.ready, static_cast<std::uint32_t>(index + 1));
    }
  }

  // On the calling thread: returns once segment `index` is scanned.
  void await(std::size_t index) {
    Slot& s = slots[index % jobs.slots];
    const auto want = static_cast<std::uint32_t>(index + 1);
    if (jobs.callerScans) {
      while (s.ready.load(std::memory_order_acquire) != want && scanNext(index)) {
      }
    }
    s.waitUntil([&] { return s.ready.load(std::memory_order_acquire) == want; });
  }

  // On the calling thread, which takes segment `taking` next: scans the next
  // segment no worker has, when its slot is free and a free slot is left for
  // each worker after it; false when there is none.
  bool scanNext(std::size_t taking) {
    // The slot of a segment was used last by the segment `slots` before it;
    // the caller gave it back if that one is before `taking`. While the
    // caller scans, it gives none back: each worker that finishes a segment
    // meanwhile then finds a free slot for its next one instead of waiting.
    const auto workers = static_cast<std::size_t>(jobs.workers);
    if (jobs.slots <= workers) return false;
    const std::size_t end = std::min(jobs.segments, taking + jobs.slots - workers);
    std::size_t index = next.load(std::memory_order_relaxed);
    do {
      if (index >= end) return false;
    } while (!next.compare_exchange_weak(index, index + 1, std::memory_order_relaxed));
    const std::size_t slot = index % jobs.slots;
    jobs.scan(jobs.workers, index, slot);
    slots[slot].set(slots[slot].ready, static_cast<std::uint32_t>(index + 1));
    return true;
  }

  // The caller is done with segment `index`: its slot is the next one's.
  void release(std::size_t index) {
    Slot& s = slots[index % jobs.slots];
    s.set(s.turn, static_cast<std::uint32_t>(index + jobs.slots));
  }

  // Ends the workers, also when the caller's take threw: whoever waits for a
  // turn is woken and sees `stop`.
  ~Ring() {
    stop.store(true);
    // A worker that saw `stop` false under a slot's mutex is asleep before
    // the mutex is taken here, so the notification reaches it.
    for (std::size_t i = 0; i < jobs.slots; ++i) {
      const std::lock_guard<std::mutex> lock(slots[i].mutex);
    }
    for (std::size_t i = 0; i < jobs.slots; ++i) slots[i].changed.notify_all();
    for (std::thread& t : threads) t.join();
  }

  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
};

}  // namespace

bool runSegments(const SegmentJobs& jobs) {
  SegmentJobs checked = jobs;
  if (checked.slots == 0) checked.slots = 1;
  if (checked.startableThreads >= 0) checked.workers = std::min(checked.workers, checked.startableThreads);
  std::optional<Ring> made;
  try {
    made.emplace(checked);
    made->threads.reserve(static_cast<std::size_t>(std::max(checked.workers, 0)));
  } catch (const std::bad_alloc&) {
    return false;  // no memory for the hand-off: the caller reads alone
  }
  Ring& ring = *made;
  // The workers take no signals: the main thread's handlers restore the
  // terminal on SIGINT, SIGTERM and SIGHUP.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  for (int i = 0; i < checked.workers; ++i) {
    try {
      ring.threads.emplace_back([&ring, i] { ring.work(i); });
    } catch (const std::system_error&) {
      break;  // the system allows no more threads: the ones running do the work
    } catch (const std::bad_alloc&) {
      break;  // nor memory for another one's stack
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (ring.threads.empty()) return false;
  for (std::size_t index = 0; index < checked.segments; ++index) {
    ring.await(index);
    const bool more = checked.take(index, index % checked.slots);
    ring.release(index);
    if (!more) break;
  }
  return true;
}

}  // namespace base
