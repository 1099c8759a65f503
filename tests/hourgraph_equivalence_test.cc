// hourgraph writes the bulletins hourbar writes, byte for byte, whichever
// way the log reaches it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/process.h"

namespace {

using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::TempDir;
using testing_support::writeFile;

// Has to hold as an absolute path: the golden test passes a log below it as an operand to a
// program that runs in a temporary directory, where a relative path would point elsewhere.
const std::string kSource = HOURBAR_SOURCE_DIR;

// The sample log and the three golden ones. The two tests that loop over this list hold for each
// of its logs, so a log added here is put through each place and each filter as well.
std::vector<std::string> logPaths() {
  return {kSource + "/examples/CALLERS.LOG", kSource + "/tests/golden/week/CALLERS.LOG",
          kSource + "/tests/golden/one_call/CALLERS.LOG", kSource + "/tests/golden/long_board/CALLERS.LOG"};
}

// The bytes of one run's two bulletin files, so that hourbar's X.BBS and X.CLR can be compared
// with hourgraph's out.bbs and out.clr.
struct Bulletins {
  std::string plain;
  std::string colour;
};

// The reference side of the comparison: runs hourbar in a fresh directory on `log`, which no
// argument names, so it is found as CALLERS.LOG. A failed run is reported but still returns what
// was read, since gtest's ASSERT macros work only in functions that return void.
Bulletins hourbarBulletins(const std::string& log, bool pcGraphics) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), log);
  // The board name goes in as two words here and as --board=WAYPOINT BBS in hourgraphBulletins;
  // change both together, or the bulletins differ.
  std::vector<std::string> args = {"/B", "X", "/N", "Waypoint", "BBS", "/C"};
  if (pcGraphics) args.push_back("/P");
  RunRequest request;
  request.args = args;
  request.directory = dir.path;
  const auto result = testing_support::runHourbar(request);
  EXPECT_EQ(result.exitStatus, 0);
  return {readFile(dir.file("X.BBS")), readFile(dir.file("X.CLR"))};
}

// hourgraph's bulletins of `log`, which `place` puts into the directory and
// names on the command line, with `extra` options.
Bulletins hourgraphBulletins(const std::string& log, bool pcGraphics, const std::string& place,
                             const std::vector<std::string>& extra = {}) {
  TempDir dir;
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.directory = dir.path;
  request.args = {"--text=out.bbs", "--ansi=out.clr", "--board=WAYPOINT BBS"};
  // The counterpart of hourbar's /P is the absence of --ascii, so the flag is turned round here.
  if (!pcGraphics) request.args.push_back("--ascii");
  request.args.insert(request.args.end(), extra.begin(), extra.end());
  // No operand is added here: hourgraph has to find CALLERS.LOG in its directory by itself. A
  // `place` that matches none of the branches would leave the run without a log.
  if (place == "default") {
    writeFile(dir.file("CALLERS.LOG"), log);
  } else if (place == "stdin" || place == "pipe" || place == "pipe, --format=callers") {
    // Recognised from its first lines (which a pipe gives only once), or named.
    if (place == "pipe, --format=callers") request.args.push_back("--format=callers");
    request.args.push_back("-");
    request.input = log;
    request.inputThroughPipe = place != "stdin";
  } else if (place == "two logs, --format=callers") {
    // Cut after a line end near the middle: the second log goes on from
    // there. It may hold no call record (the golden one-call log), so that it
    // is recognised as no log: the format is named.
    std::size_t cut = log.find('\n', log.size() / 2);
    // In a log of 100 bytes whose first line end from byte 50 on is byte 61, cut is 62: bytes 0 to
    // 61 go to first.log, the rest to second.log. With no line end there, first.log gets the whole
    // log and second.log is empty.
    cut = cut == std::string::npos ? log.size() : cut + 1;
    writeFile(dir.file("first.log"), log.substr(0, cut));
    writeFile(dir.file("second.log"), log.substr(cut));
    request.args.push_back("--format=callers");
    request.args.push_back("first.log");
    request.args.push_back("second.log");
  }
  const auto run = testing_support::runWithInput(request);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return {readFile(dir.file("out.bbs")), readFile(dir.file("out.clr"))};
}

TEST(HourgraphEquivalence, WritesHourbarsBulletinsForTheSampleAndGoldenLogs) {
  for (const std::string& path : logPaths()) {
    const std::string log = readFile(path);
    for (bool pcGraphics : {true, false}) {
      const Bulletins want = hourbarBulletins(log, pcGraphics);
      // Two empty bulletins would compare equal, so the reference must hold something before
      // anything is compared with it.
      ASSERT_FALSE(want.plain.empty()) << path;
      for (const char* place : {"default", "stdin", "pipe", "pipe, --format=callers", "two logs, --format=callers"}) {
        const Bulletins got = hourgraphBulletins(log, pcGraphics, place);
        const std::string what = path + (pcGraphics ? " /P " : " ") + place;
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both whole bulletins on a
        // failure.
        EXPECT_TRUE(got.plain == want.plain) << what;
        EXPECT_TRUE(got.colour == want.colour) << what;
      }
      // A filter that leaves nothing out changes nothing.
      const Bulletins filtered = hourgraphBulletins(log, pcGraphics, "default", {"--exclude=NOBODY AT ALL"});
      EXPECT_TRUE(filtered.plain == want.plain) << path << " through the filter";
      EXPECT_TRUE(filtered.colour == want.colour) << path << " through the filter";
    }
  }
}

// A log hourgraph can read from its start goes to the fast tally, a pipe
// record by record: through every filter the JSON is the same.
TEST(HourgraphEquivalence, FiltersGiveTheSameJsonFromAFileAndFromAPipe) {
  const std::vector<std::vector<std::string>> filters = {
      {},
      {"--exclude=anne baker", "--exclude=GUS HALL"},
      {"--days=2"},
      {"--days=30", "--exclude=SYSOP"},
      {"--since=1994-03-02", "--until=1994-03-04"},
      {"--since=1989-01-10", "--days=5"},
  };
  for (const std::string& path : logPaths()) {
    const std::string log = readFile(path);
    for (const std::vector<std::string>& filter : filters) {
      // Index 0 is the run on the file, index 1 the run on the pipe.
      std::string json[2];
      for (int pipe = 0; pipe < 2; ++pipe) {
        TempDir dir;
        testing_support::RunRequest request;
        request.program = testing_support::kHourgraph;
        request.directory = dir.path;
        request.args = {"--json=out.json"};
        request.args.insert(request.args.end(), filter.begin(), filter.end());
        if (pipe == 1) {
          request.args.push_back("-");
          request.input = log;
          request.inputThroughPipe = true;
        } else {
          writeFile(dir.file("CALLERS.LOG"), log);
          request.args.push_back("CALLERS.LOG");
        }
        const auto run = testing_support::runWithInput(request);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        json[pipe] = readFile(dir.file("out.json"));
      }
      std::string what = path;
      for (const std::string& f : filter) what += " " + f;
      // Without this check, two runs that both left an empty JSON would pass as equal.
      EXPECT_FALSE(json[0].empty()) << what;
      EXPECT_EQ(json[0], json[1]) << what;
    }
  }
}

// Compares with the bulletins stored beside each golden log, without running hourbar, so a change
// that altered both programs alike would still show here.
TEST(HourgraphEquivalence, WritesTheGoldenBulletinsWithTheirOwnOptions) {
  struct Case {
    std::string directory;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"one_call", {}},
      {"week", {"--board=WAYPOINT BBS"}},
      {"long_board", {"--ascii", "--board=THE MIDNIGHT LIGHTHOUSE BULLETIN BOARD SYSTEM"}},
  };
  for (const Case& c : cases) {
    const std::string golden = kSource + "/tests/golden/" + c.directory;
    TempDir dir;
    RunRequest request;
    request.program = testing_support::kHourgraph;
    request.directory = dir.path;
    request.args = {"--text=b/BULLET1.BBS", "--ansi=b/BULLET1.CLR", golden + "/CALLERS.LOG"};
    request.args.insert(request.args.end(), c.args.begin(), c.args.end());
    // The outputs go into a subfolder, which must exist before the run: hourgraph fails on an
    // output whose folder is missing.
    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
    const auto run = testing_support::runWithInput(request);
    EXPECT_EQ(run.exitStatus, 0) << c.directory << ": " << run.err;
    EXPECT_TRUE(readFile(dir.file("b/BULLET1.BBS")) == readFile(golden + "/BULLET1.BBS")) << c.directory;
    EXPECT_TRUE(readFile(dir.file("b/BULLET1.CLR")) == readFile(golden + "/BULLET1.CLR")) << c.directory;
  }
}

}  // namespace
