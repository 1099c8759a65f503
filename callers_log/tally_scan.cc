#include "callers_log/tally_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/segments.h"
#include "callers_log/tally_testing.h"

namespace callers_log {

namespace {

constexpr int kMaxThreads = 12;  // threads that scan segments, the main thread's included

// How many workers scan segments beside the main thread, which takes the
// results in order and scans whenever the next one is not ready: one thread
// per CPU, up to kMaxThreads; none on one CPU, where the one pass is
// fastest.
int workerCount() {
  const int cpus = base::usableCpus();
  return cpus <= 1 ? 0 : std::min(kMaxThreads, cpus) - 1;
}

}  // namespace

std::optional<std::uint64_t> lineStartFrom(const Plan& plan, std::uint64_t x, std::vector<char>& window) {
  if (x == 0) return 0;
  // The byte before x, then a line end within the longest line, and the
  // byte after it.
  const std::size_t want = kMaxLineLength + 3;
  window.resize(want);
  const char* w = window.data();
  base::ByteSource source = plan.source;
  source.offset = x - 1;
  std::size_t have = 0;
  std::size_t i = 0;
  for (;;) {
    for (; i < have; ++i) {
      const char c = w[i];
      if (c == 0 || c == 26) return std::nullopt;
      if (c == '\n' && i > 0) return x + i;
      if (c == '\n') return x;
      if (c == '\r') {
        if (i + 1 == have) break;  // the next byte decides
        if (w[i + 1] == 0 || w[i + 1] == 26) return std::nullopt;
        return x + i + (w[i + 1] == '\n' ? 1 : 0);
      }
    }
    if (have == want) return std::nullopt;  // a line too long for the rules of a segment
    // Most lines end soon: read a little first.
    const std::size_t step = have == 0 ? 512 : want - have;
    const std::optional<std::size_t> n = base::readBytes(source, window.data() + have, step);
    if (!n) return std::nullopt;
    if (*n == 0) return x - 1 + std::max<std::size_t>(have, 1);  // the log ends in this line
    have += *n;
  }
}

void addCounts(Counts& total, const Counts& part) {
  for (std::size_t h = 0; h < 24; ++h) {
    total.firstHalf[h] += part.firstHalf[h];
    total.secondHalf[h] += part.secondHalf[h];
  }
  for (std::size_t i = 0; i < 6; ++i) total.speedCounts[i] += part.speedCounts[i];
  for (std::size_t i = 0; i < 2; ++i) total.speedTexts[i] += part.speedTexts[i];
}

std::optional<Plan> filePlan(int fd) {
  const int workers = workerCount();
  struct stat st {};
  if (workers > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) >= 8 * std::uint64_t{kSegmentSize} && ::lseek(fd, 0, SEEK_CUR) == 0) {
    Plan plan;
    plan.source.fd = fd;
    plan.source.positioned = true;
    plan.size = static_cast<std::uint64_t>(st.st_size);
    // Every read of the segments and of the one pass after them knows the
    // size the file had: one that ends before it shrank.
    plan.source.startSize = plan.size;
    plan.source.sizeNoted = true;
    plan.segmentSize = kSegmentSize;
    plan.segments = static_cast<std::size_t>((plan.size + kSegmentSize - 1) / kSegmentSize);
    plan.workers = workers;
    return plan;
  }
  return std::nullopt;
}

std::optional<Plan> bytesPlan(std::string_view bytes, const ScanOptions& options) {
  if (options.segmentSize == 0 || options.workers <= 0) return std::nullopt;
  Plan plan;
  plan.source.bytes = bytes;
  plan.size = bytes.size();
  plan.segmentSize = options.segmentSize;
  plan.segments = (bytes.size() + options.segmentSize - 1) / options.segmentSize;
  plan.workers = options.workers;
  plan.readSize = options.readSize;
  plan.kind = options.kind;
  plan.startableThreads = options.startableWorkers;
  return plan;
}

}  // namespace callers_log
