#include "callers_log/tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "callers_log/reference_tally.h"
#include "callers_log/tally_testing.h"
#include "tests/process.h"

namespace callers_log {
namespace {

// What a tally left: the tally or the failure, and what it told its
// progress.
struct Outcome {
  std::optional<records::CallTally> tally;
  std::string failure;  // the message, empty when the tally succeeded
  base::FailureKind kind = base::FailureKind::ioError;
  ProgressRecord progress;
};

// Runs `tally` with its progress recorded in the outcome.
template <class Tally>
Outcome outcomeOf(Tally tally) {
  Outcome o;
  try {
    o.tally = tally(o.progress);
  } catch (const base::Failure& f) {
    o.failure = f.what();
    o.kind = f.kind;
  }
  return o;
}

Outcome fast(const std::string& log, std::size_t readSize, ScanKind kind = ScanKind::best) {
  ScanOptions options;
  options.readSize = readSize;
  options.kind = kind;
  return outcomeOf([&](TallyProgress& c) { return tallyBytesWith(log, options, c); });
}

// The tally in segments; `covered` receives how many bytes the segments'
// results covered before the one pass took over.
Outcome inSegments(const std::string& log, std::size_t segmentSize, int workers, std::size_t readSize = 4096,
                   std::uint64_t* covered = nullptr) {
  ScanOptions options;
  options.readSize = readSize;
  options.segmentSize = segmentSize;
  options.workers = workers;
  return outcomeOf([&](TallyProgress& c) {
    const ScanOutcome scanned = tallyBytesScanned(log, options, c);
    if (covered != nullptr) *covered = scanned.segmentBytes;
    return scanned.tally;
  });
}

const ScanKind kKinds[] = {ScanKind::best, ScanKind::base, ScanKind::portable};

std::string kindName(ScanKind kind) {
  switch (kind) {
    case ScanKind::best: return "best scan";
    case ScanKind::base: return "base scan";
    case ScanKind::portable: return "portable scan";
  }
  return "?";
}

Outcome reference(const std::string& log) {
  return outcomeOf([&](TallyProgress& c) { return referenceTallyBytes(log, c); });
}

// Compares everything a run depends on: the tally, the failure, and what
// the progress was told.
void expectSame(const Outcome& want, const Outcome& got, const std::string& what) {
  ASSERT_EQ(want.failure, got.failure) << what;
  if (!want.failure.empty()) {
    EXPECT_EQ(want.kind, got.kind) << what;
  }
  ASSERT_EQ(want.tally.has_value(), got.tally.has_value()) << what;
  if (want.tally) {
    const records::CallTally& a = *want.tally;
    const records::CallTally& b = *got.tally;
    EXPECT_EQ(a.firstHalf, b.firstHalf) << what;
    EXPECT_EQ(a.secondHalf, b.secondHalf) << what;
    EXPECT_EQ(a.peak, b.peak) << what;
    EXPECT_EQ(a.speedCounts, b.speedCounts) << what;
    EXPECT_EQ(a.speedTexts, b.speedTexts) << what;
    EXPECT_EQ(a.firstDate, b.firstDate) << what;
    EXPECT_EQ(a.lastDate, b.lastDate) << what;
  }
  // The calls told to the progress, in order, each under its date, a new
  // field where the log's date field changes, and the end told once, also
  // after a failure.
  EXPECT_EQ(want.progress.runs, got.progress.runs) << what;
  EXPECT_EQ(want.progress.fieldStarts, got.progress.fieldStarts) << what;
  EXPECT_EQ(want.progress.finishes, got.progress.finishes) << what;
  EXPECT_EQ(got.progress.finishes, 1) << what;
}

const std::string kNul(1, '\0');

std::string cat(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text.append(piece);
  return text;
}

// A log with every kind of line the reader must get right, but for NUL and
// Ctrl-Z bytes.
std::string trickyLinesLog() {
  std::string log;
  auto add = [&log](const std::string& bytes) { log.append(bytes); };
  add("** BLUEMOON log opened\r\n");
  add("JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n");
  add("MARY JONES called at 14:40 on 01-02-89 at 2 400 baud\r\n");  // blank inside the speed
  add("   MARY JONES logged off at 15:02 on 01-02-89\r\n");
  add("DAVE BROWN called at 9:05 on 01-02-89 at  1200 baud\n");    // one-digit hour, LF only
  add("SUE MILLER called at 22:31 on 01-03-89 at &H960 baud\r");   // hexadecimal, lone CR
  add("\n\r");                                                     // LF CR: two empty lines
  add("TOM DAVIS called at 1 :5  on 01-03-89 at 2.4E3 baud\r\n");  // blanks in the time, exponent
  add("ANN HALL called at 07:15 on 01-03-89 at 96D2  baud\r\n");   // D exponent
  add("LISA YOUNG called at 23:59 on 01-04-89 at 19200 baud\r\n");
  add("KIM WRIGHT called at 24:00 on 01-04-89 at 2400 baud\r\n");  // damaged: hour 24
  add("PAT GREEN called at -1:00 on 01-05-89 at 2400 baud\r\n");   // damaged: hour -1
  add("JIM SCOTT called at .5:45 on 01-05-89 at 300.0 baud\r\n");  // hour 0.5 rounds to 0
  add("AL BAKER called at 12:00 on 01-\x1b[2J at 4800 baud\r\n");  // escape in the date
  add("ED ADAMS called at 12:30 on 01-05-89 at 14400 baud called at 03:00\r\n");
  add("RON HILL called at 13:00 on 1-5-89\r\n");  // a shorter date, no speed
  add("called at 13:45\r\n");                     // no date at all
  // longer than small buffers
  add(cat({"X called at 11:11 on 01-06-89 at 2400 baud", std::string(5000, '.'), "\r\n"}));
  add(cat({std::string(7000, '-'), " called at 16:16 on 01-06-89 at 9600 baud\r\n"}));
  add(cat({std::string(32767, '='), "\r\n"}));  // the longest line
  add(cat({"Y called at 17:17 on 01-06-89 at 1200 baud", std::string(32767 - 42, ' '), "\r\n"}));
  add("Called at 18:00 on 01-07-89 at 2400 baud\r\n");  // no record
  add("Z called at\r\n");                               // no record
  add("Q called at 19:0");                              // cut at the line end
  add("\r\ncalled at 19:30 on 01-07-89 at 2400 baud\r\n");
  return log;
}

// The same with NUL bytes and a Ctrl-Z.
std::string trickyLog() {
  std::string log = trickyLinesLog();
  log.append(cat({"BOB KING cal", kNul, "led at 08:", kNul, "20 on 01-0", kNul, "4-89 at 1920", kNul, "0 baud\r", kNul,
                  kNul, "\n"}));
  log.append("\r\nW called at 20:20 on 01-07-89 at 1200 baud\x1a");
  log.append("V called at 21:21 on 01-08-89 at 2400 baud\r\n");  // after Ctrl-Z: never read
  return log;
}

TEST(FastTally, SameAsTheReferenceAtEveryReadSize) {
  const std::string log = trickyLog();
  const Outcome want = reference(log);
  ASSERT_TRUE(want.tally.has_value()) << want.failure;
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 80; ++n) sizes.push_back(n);
  for (std::size_t n : {127u, 128u, 129u, 1000u, 4096u, 32767u, 32768u, 65536u, 131072u, 1u << 20}) sizes.push_back(n);
  for (ScanKind kind : kKinds) {
    for (std::size_t n : sizes)
      expectSame(want, fast(log, n, kind), kindName(kind) + ", read size " + std::to_string(n));
  }
}

// Segments scanned by worker threads and taken in order give what one pass
// gives, wherever the segment boundaries fall.
TEST(FastTally, SegmentsSameAsTheReference) {
  const std::string lines = trickyLinesLog();
  // Clean lines only: the segments give it all. Then the same with NUL bytes
  // and a Ctrl-Z after four copies: the one pass takes over there.
  const std::string mixed = cat({lines, lines, lines, trickyLog(), lines});
  for (const std::string* log : {&lines, &mixed}) {
    const Outcome want = reference(*log);
    // trickyLog starts with the clean lines
    const std::uint64_t clean = log == &lines ? lines.size() : 4 * lines.size();
    for (std::size_t segmentSize : {50u, 64u, 100u, 333u, 1000u, 4096u, 40000u}) {
      for (int workers : {1, 3}) {
        const std::string what = "segment size " + std::to_string(segmentSize) + ", workers " +
                                 std::to_string(workers) + (log == &lines ? "" : ", with NUL and Ctrl-Z");
        std::uint64_t covered = 0;
        expectSame(want, inSegments(*log, segmentSize, workers, 4096, &covered), what);
        // The segments cover all but the last few before the one pass.
        EXPECT_LE(covered, log == &lines ? lines.size() : clean) << what;
        EXPECT_GE(covered + 2 * segmentSize + 2 * 32768, clean) << what;
      }
    }
    expectSame(want, inSegments(*log, 100, 2, 7), "segment size 100, read size 7");
  }
}

// Where the system starts no worker thread, or fewer than asked, the tally
// is the same: the threads that did start do the work, or the one pass reads
// the whole log.
TEST(FastTally, WorkersThatCannotStartLeaveTheSameTally) {
  const std::string log = cat({trickyLinesLog(), trickyLinesLog(), trickyLinesLog()});
  const Outcome want = reference(log);
  for (const int startable : {0, 1}) {
    ScanOptions options;
    options.readSize = 4096;
    options.segmentSize = 100;
    options.workers = 3;
    options.startableWorkers = startable;
    std::uint64_t covered = 0;
    const Outcome got = outcomeOf([&](TallyProgress& c) {
      const ScanOutcome scanned = tallyBytesScanned(log, options, c);
      covered = scanned.segmentBytes;
      return scanned.tally;
    });
    const std::string what = std::to_string(startable) + " of 3 workers started";
    expectSame(want, got, what);
    if (startable == 0) {
      EXPECT_EQ(covered, 0u) << what;
    } else {
      EXPECT_GT(covered, 0u) << what;
    }
  }
}

// A segment with more date changes than it keeps is read again in one pass.
TEST(FastTally, SegmentWithManyDates) {
  std::string log;
  for (int i = 0; i < 10000; ++i) log += "X called at 10:00 on " + std::to_string(10000000 + i) + " at 2400 baud\r\n";
  const Outcome want = reference(log);
  for (std::size_t segmentSize : {1000u, 100000u, 1000000u}) {
    expectSame(want, inSegments(log, segmentSize, 2), "segment size " + std::to_string(segmentSize));
  }
}

// Each record line cut by a read boundary at each of its offsets.
TEST(FastTally, RecordLineSplitAtEveryOffset) {
  const std::vector<std::string> lines = {
      "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n",
      cat({"BOB KING cal", kNul, "led at 08:20 on 01-04-89 at 19200 baud\r", kNul, "\n"}),
      "SUE called at 22:31 on 01-03-89 at &H960 baud\rnext line\n\rcalled at 05:55\n",
  };
  for (const std::string& line : lines) {
    for (std::size_t readSize : {16u, 64u, 100u}) {
      for (std::size_t shift = 0; shift <= line.size() + 1; ++shift) {
        const std::string log =
            cat({std::string(shift, 'a'), "\r\n", line, line, "tail called at 23:00 on 12-31-99 at 300"});
        const Outcome want = reference(log);
        for (ScanKind kind : kKinds) {
          expectSame(want, fast(log, readSize, kind),
                     kindName(kind) + ", read size " + std::to_string(readSize) + ", shift " + std::to_string(shift) +
                         ", line " + line);
        }
      }
    }
  }
}

TEST(FastTally, SameFailuresAsTheReference) {
  const std::string r = "X called at 10:00 on 01-02-89 at 2400 baud";
  const std::vector<std::string> logs = {
      cat({r, "\r\n", std::string(32768, 'x'), "\r\n", r}),                     // too long, in the middle
      cat({r, "\r\n", r, std::string(32768 - r.size(), ' '), "\r\n", r}),       // a record on it
      cat({r, "\n", std::string(32760, 'x'), r, "\r\n"}),                       // a record at its end
      cat({r, "\r\n", std::string(40000, 'x')}),                                // as the last line
      cat({r, "\r\n", std::string(32768, 'x'), "\x1a"}),                        // cut by Ctrl-Z
      cat({r, "\r", "\n\r", "X called at 10:00 on 01-02-89 at 9E999\r\n", r}),  // number out of range
      cat({r, "\r\n", "X called at 10:00 on 01-02-89 at 1.5%\r\n"}),            // type mismatch
      cat({r, "\r\n", std::string(32767, 'y'), kNul, "\r\nX called at 10:00 on 01-02-89 at 9D999\r\n"}),
      cat({trickyLinesLog(), trickyLinesLog(), "X called at 10:00 on 01-02-89 at 1.5%\r\n"}),  // after many lines
      cat({trickyLinesLog(), trickyLinesLog(), "\n", std::string(32768, 'z'), "\r\n", r}),
  };
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const Outcome want = reference(logs[i]);
    EXPECT_FALSE(want.failure.empty()) << "log " << i;
    for (ScanKind kind : kKinds) {
      for (std::size_t readSize : {1u, 7u, 64u, 4096u, 131072u}) {
        expectSame(want, fast(logs[i], readSize, kind),
                   kindName(kind) + ", log " + std::to_string(i) + ", read size " + std::to_string(readSize));
      }
    }
    for (std::size_t segmentSize : {100u, 1000u, 30000u}) {
      expectSame(want, inSegments(logs[i], segmentSize, 2),
                 "log " + std::to_string(i) + ", segment size " + std::to_string(segmentSize));
    }
  }
}

// A long log of records with varied fields and line lengths: the open line is
// moved to the front of the buffer many times, often while a record waits for
// the end of its line.
TEST(FastTally, SameAsTheReferenceAcrossBufferMoves) {
  std::mt19937 random(2400);
  std::string log;
  const char* speeds[] = {"300", "1200", "2400", "4800", "9600", "19200", "14400", "LOCAL", "Local", "ISDN"};
  while (log.size() < 1500000) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.*s called at %02u:%02u on %02u-%02u-89 at %s baud%.*s\r\n",
                                static_cast<int>(random() % 12), "ABCDEFGHIJKL", static_cast<unsigned>(random() % 24),
                                static_cast<unsigned>(random() % 60), static_cast<unsigned>(1 + random() % 12),
                                static_cast<unsigned>(1 + random() % 28), speeds[random() % 10],
                                static_cast<int>(random() % 20), "....................");
    log.append(line, static_cast<std::size_t>(n));
    if (random() % 3 == 0) log.append("   logged off\r\n");
  }
  const Outcome want = reference(log);
  for (ScanKind kind : kKinds) {
    for (std::size_t readSize : {1u, 3u, 61u, 1000u, 70000u}) {
      expectSame(want, fast(log, readSize, kind), kindName(kind) + ", read size " + std::to_string(readSize));
    }
  }
  for (std::size_t segmentSize : {1000u, 65536u}) {
    for (int workers : {1, 4}) {
      expectSame(want, inSegments(log, segmentSize, workers, 1000),
                 "segment size " + std::to_string(segmentSize) + ", workers " + std::to_string(workers));
    }
  }
}

// A log file large enough to be read in segments by worker threads, read
// through tallyLog: the same as the reference, also when the segments meet a
// failure, a NUL or a Ctrl-Z deep inside.
TEST(FastTally, LargeFileInSegments) {
  std::mt19937 random(1200);
  std::string records;
  while (records.size() < 3200000) {
    char line[96];
    const int n =
        std::snprintf(line, sizeof line, "CALLER %u called at %02u:%02u on %02u-%02u-89 at %s baud\r\n   bye\r\n",
                      static_cast<unsigned>(random() % 1000), static_cast<unsigned>(random() % 24),
                      static_cast<unsigned>(random() % 60), static_cast<unsigned>(1 + records.size() / 150000),
                      static_cast<unsigned>(1 + records.size() / 14000 % 28), random() % 3 == 0 ? "2400" : "9600");
    records.append(line, static_cast<std::size_t>(n));
  }
  const std::string bad = "X called at 10:00 on 01-02-89 at 9E999\r\n";
  struct Case {
    std::string name;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"clean", records},
      {"number out of range late", cat({records.substr(0, 2700000), bad, records.substr(2700000)})},
      {"NUL and Ctrl-Z",
       cat({records.substr(0, 1000000), kNul, records.substr(1000000, 1200000), "\x1a", records.substr(2200000)})},
      {"line too long", cat({records.substr(0, 1600000), std::string(40000, 'x'), records.substr(1600000)})},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("CALLERS.LOG"), c.log);
    const Outcome got = outcomeOf([&](TallyProgress& progress) {
      LogFile log = openLog(dir.file("CALLERS.LOG").c_str());
      return tallyLog(log, progress);
    });
    expectSame(reference(c.log), got, c.name);
  }
}

// Logs made of the pieces that matter, in random order and at random read
// sizes (a fixed seed: the same logs every run).
TEST(FastTally, SameAsTheReferenceOnShuffledPieces) {
  const std::vector<std::string> pieces = {
      "called at ", "called at ", "called at ", "cal",    "led at ",     "14:10",
      "9:05",       " on ",       "01-02-89",   "1-2-89", " at ",        "2400",
      "2 400",      "&H960",      "2.4E3",      "1.5%",   "9E999",       "19200",
      " baud",      "\r\n",       "\r\n",       "\r",     "\n",          "\n\r",
      kNul,         "\x1a",       "x",          "  ",     "\t",          "24:00",
      "-1",         "&O",         "c",          "t",      "called  at ", std::string(70, '-'),
  };
  std::mt19937 random(1989);
  for (int round = 0; round < 3000; ++round) {
    std::string log;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) log += pieces[random() % pieces.size()];
    // Ctrl-Z usually ends things early; keep most logs without it.
    if (random() % 4 != 0) {
      for (char& ch : log) {
        if (ch == '\x1a') ch = 'z';
      }
    }
    const std::size_t readSize = 1 + random() % 50;
    const ScanKind kind = kKinds[random() % 3];
    const Outcome want = reference(log);
    const Outcome got = fast(log, readSize, kind);
    expectSame(want, got,
               kindName(kind) + ", round " + std::to_string(round) + ", read size " + std::to_string(readSize));
    const std::size_t segmentSize = 1 + random() % 80;
    const int workers = 1 + static_cast<int>(random() % 3);
    expectSame(want, inSegments(log, segmentSize, workers, readSize),
               "round " + std::to_string(round) + ", segment size " + std::to_string(segmentSize) + ", workers " +
                   std::to_string(workers));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace callers_log
