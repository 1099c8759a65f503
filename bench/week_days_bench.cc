// The memory of the week counts: records on DAYS distinct days (one call a
// day, then the same days again, ROUNDS times) counted into an hour tally;
// prints the days kept, the calls counted apart, the heap the tally holds
// and the time per record, then the size of its JSON.
//
//   week_days_bench [DAYS [ROUNDS]]     (defaults: 100000 days, 3 rounds)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "graph/tally_json.h"
#include "records/call_date.h"
#include "records/hour_tally.h"

int main(int argc, char** argv) {
  const long days = argc > 1 ? std::atol(argv[1]) : 100000;
  const long rounds = argc > 2 ? std::atol(argv[2]) : 3;
  const long start = records::dayNumber({1900, 1, 1});
  const std::size_t before = mallinfo2().uordblks;
  const auto begin = std::chrono::steady_clock::now();
  records::HourTally t;
  for (long round = 0; round < rounds; ++round) {
    for (long i = 0; i < days; ++i) {
      records::CallRecord record;
      record.date = records::dateOfDayNumber(start + i);
      record.hour = static_cast<int>(i % 24);
      record.minute = 10;
      records::countRecord(t, record);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const std::size_t held = mallinfo2().uordblks - before;
  std::printf("records %lld, distinct days %ld: days kept %zu (at most %zu), calls counted apart %lld\n",
              static_cast<long long>(t.calls), days, t.days.size(), records::kMaxDays,
              static_cast<long long>(t.droppedDayCalls));
  std::printf("heap held by the tally %.2f MB (%.1f bytes a day kept), %.1f ns a record\n", held / 1e6,
              t.days.empty() ? 0.0 : static_cast<double>(held) / static_cast<double>(t.days.size()),
              seconds * 1e9 / static_cast<double>(t.calls));
  std::printf("JSON %.1f KB\n", static_cast<double>(graph::tallyJson(t).size()) / 1e3);
}
