// hourgraph's command line: the options it takes, the lines it refuses with
// their messages and exit statuses, and the run failures that replace nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "tests/process.h"

namespace {

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::RunResult;
using testing_support::runWithInput;
using testing_support::TempDir;
using testing_support::writeFile;

// Runs the built hourgraph in a new TempDir for each command line and compares exit status,
// standard error and the files left behind with what is expected. Status 0 is a run that worked, 1
// a run that failed on its logs or outputs, and 2 a command line that was refused. The table test
// covers single lines, and the later tests cover standard input, a log named twice and old outputs
// that must outlive a failure. The three calls in this log are the source of the counts in the
// expected texts, such as "all 3".
const std::string kLog =
    "SYSOP called at 00:10 on 01-01-89 at 2400 baud\r\n"
    "ANN called at 08:40 on 01-02-89 at 1200 baud\r\n"
    "BOB called at 23:59 on 01-03-89 at 300 baud\r\n";

// The --format names as its refusal lists them: auto, then the table's rows
// in order.
std::string formatNames() {
  // Taken from the tool's own table, so a new row changes the expected refusal without an edit
  // here. The first name stands alone because each later one brings its own ", ".
  std::string names(app::kAutoFormatName);
  for (const app::LogFormatRow& row : app::kLogFormats) names += ", " + std::string(row.name);
  return names;
}

// One command line and its expected outcome. An empty outStart matches whatever standard output
// holds, but a case with a status other than 0 must also leave standard output empty.
struct LineCase {
  std::vector<std::string> args;
  int status;
  std::string err;            // standard error, exactly
  std::string outStart = "";  // what standard output starts with
};

TEST(HourgraphCommandLine, TakesGoodLinesAndRefusesBadOnesWithOneLine) {
  // The err texts of status 2 cases stop before the "Try 'hourgraph --help'" line, which the loop
  // adds. Cases that name no log read CALLERS.LOG from the working directory, as the --verbose
  // case shows.
  const std::vector<LineCase> cases = {
      // clang-format off
      {{"--help"}, 0, "", "Usage: hourgraph [OPTION]... [LOG]...\n"},
      {{"--version"}, 0, "",
       "hourgraph (hourbar) " HOURBAR_VERSION "\nCopyright (C) 2026 hourbar developers\nLicense MIT: "},
      {{"--vers"}, 0, "", "hourgraph (hourbar) "},
      {{"-h"}, 0, "", "Usage: hourgraph [OPTION]... [LOG]...\n"},
      {{"-V"}, 0, "", "hourgraph (hourbar) " HOURBAR_VERSION "\nCopyright (C) 2026 hourbar developers\nLicense MIT: "},
      {{"-V", "--bogus-after"}, 2, "hourgraph: unrecognized option '--bogus-after'\n"},
      {{"-hV"}, 0, "", "Usage: hourgraph [OPTION]... [LOG]...\n"},
      {{"-H"}, 2, "hourgraph: unrecognized option '-H'\n"},
      {{"--no-col", "--json=t.json"}, 0, ""},  // --no-colour and --no-color mean one thing
      {{"--json=t.json"}, 0, ""},
      {{"--json", "t.json", "CALLERS.LOG"}, 0, ""},
      {{"CALLERS.LOG", "--js=t.json", "--ascii", "--board=X", "--no-colour"}, 0, ""},
      {{"--json=t.json", "--days=3", "--since=1989-01-01", "--until=1989-01-31", "--exclude=sysop"}, 0, ""},
      {{"--json=t.json", "--", "CALLERS.LOG"}, 0, ""},
      {{"--bogus"}, 2, "hourgraph: unrecognized option '--bogus'\n"},
      {{"--bogus=1"}, 2, "hourgraph: unrecognized option '--bogus'\n"},
      {{"-x"}, 2, "hourgraph: unrecognized option '-x'\n"},
      {{"--s=x"}, 2, "hourgraph: option '--s=x' is ambiguous; possibilities: '--svg' '--svg-week' '--since'\n"},
      {{"--ver"}, 2, "hourgraph: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n"},
      {{"--json=-", "--text=-"}, 2, "hourgraph: only one output can go to standard output (-)\n"},
      {{"--json"}, 2, "hourgraph: option '--json' needs a value\n"},
      {{"--ascii=yes"}, 2, "hourgraph: option '--ascii' takes no value\n"},
      {{"--json="}, 2, "hourgraph: --json needs a file name\n"},
      {{"--text="}, 2, "hourgraph: --text needs a file name\n"},
      {{"--week-text="}, 2, "hourgraph: --week-text needs a file name\n"},
      {{"--week-ansi"}, 2, "hourgraph: option '--week-ansi' needs a value\n"},
      {{"--days=0"}, 2, "hourgraph: --days: '0' is not a number of days from 1 to 1000000\n"},
      {{"--days=-3"}, 2, "hourgraph: --days: '-3' is not a number of days from 1 to 1000000\n"},
      {{"--days=7x"}, 2, "hourgraph: --days: '7x' is not a number of days from 1 to 1000000\n"},
      {{"--since=1989-02-30"}, 2, "hourgraph: --since: '1989-02-30' is not a date (YYYY-MM-DD)\n"},
      {{"--until=01-02-89"}, 2, "hourgraph: --until: '01-02-89' is not a date (YYYY-MM-DD)\n"},
      {{"--since=1989-02-01", "--until=1989-01-01"}, 2, "hourgraph: --since is after --until\n"},
      {{"--exclude= \t"}, 2, "hourgraph: --exclude needs a caller's name\n"},
      {{"--text=a", "--svg=a"}, 2, "hourgraph: a is named for two outputs\n"},
      {{"--week-text=a", "--week-ansi=a"}, 2, "hourgraph: a is named for two outputs\n"},
      {{"--week-ansi=CALLERS.LOG"}, 2, "hourgraph: CALLERS.LOG is both a log and an output\n"},
      {{"--week-text=w.bbs", "--since=2000-01-01"}, 1, "hourgraph: no calls to draw: the filters left out all 3\n"},
      {{"--week-text=w.bbs", "--json=t.json", "--exclude=nobody", "nodate.log"}, 1,
       "hourgraph: no call with a readable date to draw by weekday\n"},
      {{"--json=CALLERS.LOG"}, 2, "hourgraph: CALLERS.LOG is both a log and an output\n"},
      {{"--html=a", "--svg-week=a"}, 2, "hourgraph: a is named for two outputs\n"},
      {{"--svg=a", "--svg-week=a"}, 2, "hourgraph: a is named for two outputs\n"},
      {{"--svg-week=CALLERS.LOG"}, 2, "hourgraph: CALLERS.LOG is both a log and an output\n"},
      // The outputs are checked in the order they came to the tool, not that of --help: the page and the
      // week's SVG before the week bulletins.
      {{"--week-text=b", "--week-ansi=b", "--html=a", "--svg-week=a"}, 2, "hourgraph: a is named for two outputs\n"},
      {{"--week-text=CALLERS.LOG", "--html=a", "--svg-week=a"}, 2, "hourgraph: a is named for two outputs\n"},
      {{"--html="}, 2, "hourgraph: --html needs a file name\n"},
      {{"--html=p.html", "--svg-week=w.svg"}, 0, ""},
      {{"--json=t.json", "missing.log"}, 1, "hourgraph: missing.log: No such file or directory\n"},
      {{"--json=t.json", "sub"}, 1, "hourgraph: sub: no log hourgraph can read\n"},
      {{"--json=t.json", "CALLERS.LOG", "bad.log"}, 1, "hourgraph: bad.log:3: number out of range\n"},
      {{"--json=t.json", "--exclude=ann", "bad.log"}, 1, "hourgraph: bad.log:3: number out of range\n"},
      {{"--json=t.json", "odd.log"}, 1, "hourgraph: odd.log:2: type mismatch in a number\n"},
      {{"--text=t.bbs", "--format=callers", "empty.log"}, 1,
       "hourgraph: empty.log: no call found in 1 line; an unknown version of this format?\n"
       "hourgraph: no calls to draw\n"},
      {{"--text=t.bbs", "empty.log"}, 1, "hourgraph: empty.log: not a log hourgraph can read\n"},
      {{"--text=t.bbs", "--format=wwiv", "CALLERS.LOG"}, 1,
       "hourgraph: CALLERS.LOG: no call found in 3 lines; an unknown version of this format?\n"
       "hourgraph: no calls to draw\n"},
      {{"--format=mystic", "--format=auto", "--json=t.json"}, 0, ""},
      {{"--json=t.json", "--utc", "--verbose"}, 0,
       "hourgraph: 1 log (callers 1), 3 calls counted, 0 left out, 0 lines skipped\n"
       "hourgraph: read CALLERS.LOG as callers\n"},
      {{"--format=Callers"}, 2, "hourgraph: --format: 'Callers' is not one of " + formatNames() + "\n"},
      {{"--format"}, 2, "hourgraph: option '--format' needs a value\n"},
      {{"CALLERS.LOG", "--format=wwiv"}, 2,
       "hourgraph: --format=wwiv names no log: it applies to the logs after it\n"},
      {{"--svg=t.svg", "--since=2000-01-01"}, 1, "hourgraph: no calls to draw: the filters left out all 3\n"},
      {{"--json=nodir/t.json"}, 1, "hourgraph: Cannot create nodir/t.json: No such file or directory\n"},
      // clang-format on
  };
  // Each case gets its own directory, so an output written by one cannot hide or cause a
  // difference in the next.
  for (const LineCase& c : cases) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), kLog);
    writeFile(dir.file("bad.log"), "x\r\n\r\nA called at 01:00 on 01-02-89 at 9E999\r\n");
    // The record follows one empty line, hence "odd.log:2". Its speed gives the type mismatch
    // message, where bad.log gives the one for range.
    writeFile(dir.file("odd.log"), "\r\nA called at 01:00 on 01-02-89 at 2.5% baud\r\n");
    // Has a line but no call, and so fails in two ways: with --format=callers it is read and found
    // to hold no call, without a format it is not recognized as a log.
    writeFile(dir.file("empty.log"), "no calls here\r\n");
    // Month 13 and day 45 make the date unreadable while the time is good, so the call is accepted
    // but has no weekday. The week bulletin then has nothing to draw, and the t.json asked for in
    // the same run must not appear either.
    writeFile(dir.file("nodate.log"), "A called at 01:00 on 13-45-89 at 2400 baud\r\n");
    mkdir(dir.file("sub").c_str(), 0755);
    // Taken after the input files are made and before the run, so any difference later is the
    // run's doing. listDirectory leaves out the commit's lock file, so that one would not show as
    // a difference.
    const std::vector<std::string> before = listDirectory(dir.path);
    // The tool runs inside the directory, so the relative names in the cases and in their messages
    // refer to the files written above. Standard input is empty here.
    const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, c.args, dir.path, "", {}});
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(run.exitStatus, c.status) << line;
    // A line it cannot take is followed by where to look.
    const std::string tryHelp = c.status == 2 ? "Try 'hourgraph --help' for more information.\n" : "";
    // The whole text is compared, so a stray warning fails a case too, even one that exits with 0.
    EXPECT_EQ(run.err, c.err + tryHelp) << line;
    // substr stops at the end of a shorter output, so too little text is reported as a mismatch
    // and throws nothing.
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart) << line;
    // Runs that succeed may create files, so the listing is compared for failed runs alone.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << line;
      EXPECT_EQ(listDirectory(dir.path), before) << line << ": a failed run leaves no file";
    }
  }
}

TEST(HourgraphCommandLine, NamesStandardInputInAFailure) {
  TempDir dir;
  const RunResult run = runWithInput(RunRequest{
      testing_support::kHourgraph, {"--json=t.json", "-"}, dir.path, "A called at 01:00 on 01-02-89 at 9E999\r\n", {}});
  EXPECT_EQ(run.exitStatus, 1);
  // The message gives the input as "standard input" and not as the "-" of the command line, with
  // line numbers counted as in a file.
  EXPECT_EQ(run.err, "hourgraph: standard input:1: number out of range\n");
}

// The same log given twice (CALLERS.LOG ./CALLERS.LOG) counts once, with a
// warning, and the run succeeds; a copy of it on standard input is a file
// of its own and counts.
TEST(HourgraphCommandLine, TheSameLogGivenTwiceCountsOnce) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  // Three logs are named and two are counted: 3 calls from the file and 3 from standard input make
  // 6. Counting the second spelling would give 9, and dropping standard input for having equal
  // contents would give 3.
  const RunResult run = runWithInput(RunRequest{
      testing_support::kHourgraph, {"--json=t.json", "CALLERS.LOG", "./CALLERS.LOG", "-"}, dir.path, kLog, {}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "hourgraph: ./CALLERS.LOG is the same file as CALLERS.LOG: read once\n");
  EXPECT_NE(readFile(dir.file("t.json")).find("\"calls\": 6,"), std::string::npos) << readFile(dir.file("t.json"));
}

TEST(HourgraphCommandLine, AFailedRunLeavesEveryOldOutputByteForByte) {
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  // The cases fail at different stages: while a log is read or opened, after the filters have run,
  // and when an output is created.
  const std::vector<Case> cases = {
      {{"bad.log"}, "a number out of range in the log"},
      {{"missing.log"}, "a missing log"},
      {{"CALLERS.LOG", "--since=2001-01-01"}, "no calls left to draw"},
      {{"CALLERS.LOG", "--svg=nodir/x.svg"}, "one output that cannot be created"},
      {{"CALLERS.LOG", "--html=nodir/x.html"}, "the web page that cannot be created"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), kLog);
    // The first record is good and the second is not, so the failure comes after a call has
    // already been read.
    writeFile(dir.file("bad.log"),
              "A called at 01:00 on 01-02-89 at 2400\r\nB called at 01:00 on 01-02-89 at 9E999\r\n");
    mkdir(dir.file("out").c_str(), 0755);
    // These must be the same files that the output options below name, since each is filled with
    // old contents and checked after the run.
    const std::vector<std::string> names = {"out/g.bbs", "out/g.clr",  "out/g.json",
                                            "out/g.svg", "out/p.html", "out/w.svg"};
    // Each file holds its own name, so an output replaced by the contents of another would be
    // noticed as well.
    for (const std::string& name : names) writeFile(dir.file(name), "old " + name + "\r\n");
    std::vector<std::string> args = {"--text=out/g.bbs", "--ansi=out/g.clr",  "--json=out/g.json",
                                     "--svg=out/g.svg",  "--html=out/p.html", "--svg-week=out/w.svg"};
    // The case's arguments go last, so --svg and --html can appear twice. The nodir cases rely on
    // the later value being used, because out/g.svg and out/p.html could be created.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {}});
    // The status has to be 1: a 2 would mean the line was refused before the run began, which
    // would say nothing about outputs in a run that fails midway.
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_NE(run.err, "") << c.what;
    // A deleted output fails here too, because readFile gives "" for it.
    for (const std::string& name : names) EXPECT_EQ(readFile(dir.file(name)), "old " + name + "\r\n") << c.what;
    // The names are expected in sorted order, as listDirectory returns them. An extra name would
    // be something the failed run left beside the outputs.
    EXPECT_EQ(listDirectory(dir.file("out")),
              (std::vector<std::string>{"g.bbs", "g.clr", "g.json", "g.svg", "p.html", "w.svg"}))
        << c.what << ": no temporary file is left";
  }
}

}  // namespace
