#include "app/parallel_reading.h"

#include <memory>
#include <utility>

#include "tally/segments.h"

// Why ENiGMA½ and Magicka logs are read on the calling thread, in order: a
// login there takes its connection from the session's connect line, which
// may stand in the file before, and the join holds a bounded number of open
// sessions and waiting logins, let go oldest first. What one file gives thus
// depends on everything the files before it left; the calling thread reads
// those logs where they stand in the list, with the one join state.

namespace app {

namespace {

// The counted calls of one log as a part to add after the logs before it.
tally::FilteredPart partOf(tally::FilteredTally&& tally) {
  tally::FilteredPart part;
  part.kept = std::move(tally.kept);
  part.days = std::move(tally.days);
  part.places = tally.places;
  return part;
}

// Opens log `index` into `out` and counts it when it reads alone.
void readOne(const std::vector<std::string>& names, const std::vector<std::optional<tally::LogFormat>>& formats,
             const LogOpener& open, const tally::RecordFilter& filter, const tally::ReadOptions& options,
             std::size_t index, ReadLog& out) noexcept {
  out = ReadLog{};
  try {
    out.log = open(names[index], index < formats.size() ? formats[index] : std::nullopt);
    if (!out.log.format || *out.log.format == tally::LogFormat::callers || !readsAlone(*out.log.format)) return;
    tally::FilteredTally tally;
    tally.filter = filter;
    const tally::CallSink sink = [&tally](const tally::CallRecord& record) { tally::countFiltered(tally, record); };
    tally::LogInput input;
    input.fd = out.log.file.fd;
    input.head = out.log.head;
    tally::ReadState state;  // not used by the formats that read alone
    tally::readCalls(*out.log.format, input, out.log.shown, options, state, sink, out.stats);
    tally::closeLog(out.log.file);
    out.part = partOf(std::move(tally));
    out.counted = true;
  } catch (...) {
    out.failure = std::current_exception();
  }
}

}  // namespace

bool readsAlone(tally::LogFormat format) {
  return format != tally::LogFormat::enigma && format != tally::LogFormat::magicka;
}

void readLogsInOrder(const std::vector<std::string>& names, const std::vector<std::optional<tally::LogFormat>>& formats,
                     const LogOpener& open, const tally::RecordFilter& filter, const tally::ReadOptions& options,
                     const std::function<void(std::size_t index, ReadLog& log)>& take) {
  const int cpus = names.size() > 1 ? tally::usableCpus() : 1;
  if (cpus > 1) {
    const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cpus), names.size()));
    std::vector<std::unique_ptr<ReadLog>> slots(static_cast<std::size_t>(workers) + 2);
    for (auto& slot : slots) slot = std::make_unique<ReadLog>();
    tally::SegmentJobs jobs;
    jobs.segments = names.size();
    jobs.workers = workers;
    jobs.slots = slots.size();
    jobs.scan = [&](int, std::size_t index, std::size_t slot) {
      readOne(names, formats, open, filter, options, index, *slots[slot]);
    };
    jobs.take = [&](std::size_t index, std::size_t slot) {
      ReadLog& log = *slots[slot];
      take(index, log);
      log = ReadLog{};  // the file closed as soon as it is done with
      return true;
    };
    if (tally::runSegments(jobs)) return;
  }
  ReadLog log;
  for (std::size_t index = 0; index < names.size(); ++index) {
    readOne(names, formats, open, filter, options, index, log);
    take(index, log);
  }
  log = ReadLog{};
}

}  // namespace app
