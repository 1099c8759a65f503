// hourgraph on a board's log folder as it is, on gzip-compressed logs, and
// on logs in which no call is found, through the built program; and the
// speed texts of a callers log as connections.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "testing/files.h"
#include "testing/gzip_bytes.h"
#include "tests/format_fixtures.h"
#include "tests/process.h"

namespace {

using nlohmann::json;
using testing_support::gzipOf;
using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::RunResult;
using testing_support::runWithInput;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kFormats = std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/";
const std::string kBoard = kFormats + "synchronet-board";

// The JSON of a run in `dir` (in UTC), with its standard error in `err`.
json jsonOf(const TempDir& dir, std::vector<std::string> args, std::string* err = nullptr, int status = 0) {
  args.insert(args.begin(), "--json=tally.json");
  const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {"TZ=UTC"}});
  EXPECT_EQ(run.exitStatus, status) << run.err;
  if (err != nullptr) *err = run.err;
  const std::string text = readFile(dir.file("tally.json"));
  return text.empty() ? json() : json::parse(text);
}

json connections(const std::array<int, 7>& c) {
  return json{{"telnet", c[0]}, {"ssh", c[1]},   {"rlogin", c[2]}, {"web", c[3]},
              {"modem", c[4]},  {"local", c[5]}, {"other", c[6]}};
}

// A copy of the board's folder (every file of it but those named in `leave`)
// in `dir`/`name`.
std::string copyBoard(const TempDir& dir, const std::string& name, const std::vector<std::string>& leave = {}) {
  const std::string folder = dir.file(name);
  mkdir(folder.c_str(), 0755);
  for (const std::string& file : listDirectory(kBoard)) {
    bool left = false;
    for (const std::string& l : leave) left = left || l == file;
    if (!left) writeFile(folder + "/" + file, readFile(kBoard + "/" + file));
  }
  return folder;
}

// The board's folder as a board leaves it: the daily logs (19:15 Telnet and
// 21:40 SSH on the 4th; 23:58 RLogin of the 4th, 08:10 Telnet and 12:45 SSH
// on the 5th, appended to the 5th's file), the web server's access log, the
// FTP and mail servers' logs, the logoff list and logon.jsonl (08:10 Telnet,
// 12:45 SSH on the 5th: the same two calls again). The folder reads them all
// but the four that are no log, says so under --verbose, and warns that the
// two sources of Synchronet's calls overlap.
TEST(HourgraphFolders, ABoardsLogFolderAsItIs) {
  TempDir dir;
  std::string err;
  const json j = jsonOf(dir, {"--verbose", kBoard}, &err);
  EXPECT_EQ(j["calls"], 7);
  std::vector<int> slots(48, 0);
  slots[38] = 1;  // 19:15
  slots[43] = 1;  // 21:40
  slots[47] = 1;  // 23:58
  slots[16] = 2;  // 08:10, twice
  slots[25] = 2;  // 12:45, twice
  EXPECT_EQ(j["halfHours"].get<std::vector<int>>(), slots);
  EXPECT_EQ(j["connections"], connections({3, 3, 1, 0, 0, 0, 0}));
  EXPECT_EQ(j["from"], "2025-03-04");
  EXPECT_EQ(j["to"], "2025-03-05");
  // clang-format off
  EXPECT_EQ(err,
            "hourgraph: Synchronet's daily logs and its logon.jsonl both hold calls of 2025-03-05, counted twice: "
            "give one source per board\n"
            "hourgraph: 3 logs (synchronet 2, synchronet-json 1), 7 calls counted, 0 left out, 0 lines skipped, "
            "4 files passed over\n"
            "hourgraph: read " + kBoard + "/030425.log as synchronet\n"
            "hourgraph: read " + kBoard + "/030525.log as synchronet\n"
            "hourgraph: read " + kBoard + "/logon.jsonl as synchronet-json\n"
            "hourgraph: passed over " + kBoard + "/030425.lol: no log hourgraph can read\n"
            "hourgraph: passed over " + kBoard + "/FS030425.log: no log hourgraph can read\n"
            "hourgraph: passed over " + kBoard + "/MS030425.log: no log hourgraph can read\n"
            "hourgraph: passed over " + kBoard + "/http-2025-03-04.log: no log hourgraph can read\n");
  // clang-format on

  // Without --verbose: the warning alone. With --format, only that format's logs are read.
  {
    std::string quiet;
    EXPECT_EQ(jsonOf(dir, {kBoard}, &quiet)["calls"], 7);
    EXPECT_EQ(quiet.find("hourgraph: Synchronet's daily logs and its logon.jsonl"), 0u) << quiet;
    EXPECT_EQ(quiet.find('\n'), quiet.size() - 1) << quiet;
    std::string daily;
    const json onlyDaily = jsonOf(dir, {"--verbose", "--format=synchronet", kBoard}, &daily);
    EXPECT_EQ(onlyDaily["calls"], 5);
    EXPECT_NE(daily.find("5 files passed over"), std::string::npos) << daily;
    EXPECT_NE(daily.find("logon.jsonl: a synchronet-json log, not synchronet\n"), std::string::npos) << daily;
    EXPECT_EQ(daily.find("counted twice"), std::string::npos) << daily;
    // The logoff lists, named for the folder: read, the daily logs passed over (said, being named so).
    std::string lists;
    const json onlyLists = jsonOf(dir, {"--verbose", "--format=synchronet-lol", kBoard}, &lists);
    EXPECT_EQ(onlyLists["calls"], 2);
    EXPECT_EQ(onlyLists["connections"], connections({1, 1, 0, 0, 0, 0, 0}));
    EXPECT_NE(lists.find("hourgraph: read " + kBoard + "/030425.lol as synchronet-lol\n"), std::string::npos) << lists;
    EXPECT_NE(lists.find("hourgraph: " + kBoard + "/030425.log: a synchronet log, not synchronet-lol; passed over\n"),
              std::string::npos)
        << lists;
    // The logoff list named beside the daily logs: the day in common said.
    std::string listAndDaily;
    jsonOf(dir, {kBoard + "/030425.log", "--format=synchronet-lol", kBoard + "/030425.lol"}, &listAndDaily);
    EXPECT_EQ(listAndDaily,
              "hourgraph: Synchronet's daily logs and its logoff lists both hold calls of 2025-03-04, counted twice: "
              "give one source per board\n");
    // A logon list of both days given with the daily logs as files: the span in common.
    std::string both;
    jsonOf(dir, {kBoard + "/030425.log", kBoard + "/030525.log", kFormats + "synchronet-json/logon.jsonl"}, &both);
    EXPECT_EQ(both,
              "hourgraph: Synchronet's daily logs and its logon.jsonl both hold calls of 2025-03-04 to 2025-03-05, "
              "counted twice: give one source per board\n");
  }
}

// A folder's files that are no regular file are passed over without being
// opened for long: a link (planted by someone with write access to the
// folder), a FIFO without a writer, a subfolder (not entered, its log not
// read); a rotated log compressed by gzip is read by its content. The
// folder given with a slash at its end, or through a link, is the same.
TEST(HourgraphFolders, LinksFifosAndSubfoldersArePassedOverAndCompressedLogsRead) {
  TempDir dir;
  const std::string folder = copyBoard(dir, "logs", {"logon.jsonl"});
  // Mon Mar 03 2025 10:05, Telnet, compressed: the only call of that day.
  writeFile(folder + "/030325.log.1.gz",
            gzipOf("@  10:05   Mon Mar 03 2025            Node   1\r\n@+ Telnet  h [192.0.2.5]\r\n"
                   "++ (0005)  Hal Example                Logon 4800 - 1\r\n\r\n"));
  ASSERT_EQ(symlink((kFormats + "wwiv/250304.log").c_str(), (folder + "/planted.log").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "/pipe.log").c_str(), 0600), 0);
  mkdir((folder + "/old").c_str(), 0755);
  writeFile(folder + "/old/020125.log", readFile(kBoard + "/030425.log"));
  ASSERT_EQ(symlink(folder.c_str(), dir.file("current").c_str()), 0);
  for (const std::string& given : {folder, folder + "/", dir.file("current")}) {
    std::string err;
    const json j = jsonOf(dir, {"--verbose", given}, &err);
    EXPECT_EQ(j["calls"], 6) << given;
    EXPECT_EQ(j["connections"], connections({3, 2, 1, 0, 0, 0, 0})) << given;
    EXPECT_EQ(j["halfHours"][20], 1) << given;  // 10:05
    EXPECT_EQ(j["from"], "2025-03-03") << given;
    const std::string shown = given.back() == '/' ? given : given + "/";
    EXPECT_NE(err.find(", 7 files passed over\n"), std::string::npos) << err;
    EXPECT_NE(err.find("hourgraph: read " + shown + "030325.log.1.gz as synchronet, gzip-compressed\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("hourgraph: passed over " + shown + "planted.log: a symbolic link\n"), std::string::npos) << err;
    EXPECT_NE(err.find("hourgraph: passed over " + shown + "pipe.log: not a regular file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("hourgraph: passed over " + shown + "old: a folder (not entered)\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("counted twice"), std::string::npos) << err;
  }
}

// A day of WWIV bots whose typed names hold a callers-log record is WWIV's
// log without a call, recognised (the record stands in a caller's name, WWIV's
// fixed fields after it) or named. With a --format for the folder, a file
// that holds a line of that format is read as it whatever else its lines
// could be: a Mystic node log (Windows) whose first lines are a caller's
// pages with such reasons, its text running to the line's end, is the
// callers log by recognition and Mystic's under --format=mystic, as the
// cron lines give it.
TEST(HourgraphFolders, AFormatForTheFolderDoesNotRestOnRecognition) {
  TempDir dir;
  const std::string folder = dir.file("gfiles");
  mkdir(folder.c_str(), 0755);
  std::string bots;
  for (int i = 0; i < 5; ++i)
    bots += "\r\n### ILLEGAL LOGON for X called at 12:00 on 03-07-25 at 2400 baud #0\r\n\r\n\n";
  writeFile(folder + "/250307.log", bots);
  writeFile(folder + "/250306.log", readFile(kFormats + "wwiv-bots/250306.log"));
  writeFile(folder + "/hours.msg", "Calls by hour\r\n");
  std::string err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--verbose", "gfiles"}, {"--verbose", "--format=wwiv", "gfiles"}}) {
    const json j = jsonOf(dir, args, &err);
    EXPECT_EQ(j["calls"], 2);
    EXPECT_EQ(err.find("no call found"), std::string::npos) << err;  // a day of failed logons holds none
    EXPECT_EQ(j["connections"], connections({1, 1, 0, 0, 0, 0, 0}));
    EXPECT_NE(err.find("hourgraph: 2 logs (wwiv 2), 2 calls counted"), std::string::npos) << err;
    EXPECT_NE(err.find("read gfiles/250307.log as wwiv (failed logons only)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("passed over gfiles/hours.msg: no log hourgraph can read\n"), std::string::npos) << err;
  }
  const std::string logs = dir.file("logs");
  mkdir(logs.c_str(), 0755);
  std::string pages;
  for (int i = 0; i < 5; ++i)
    pages += "Mar 07 2025 19:2" + std::to_string(i) + " Chat Page: x called at 19:20 on 03-07-25 at 2400 baud\r\n";
  writeFile(logs + "/node2.log", pages);
  writeFile(logs + "/node1.log", readFile(kFormats + "mystic/node1.log"));
  const json recognised = jsonOf(dir, {"--verbose", "logs"}, &err);
  EXPECT_EQ(recognised["calls"], 4 + 5);
  EXPECT_NE(err.find("read logs/node2.log as callers\n"), std::string::npos) << err;
  const json named = jsonOf(dir, {"--verbose", "--format=mystic", "logs"}, &err);
  EXPECT_EQ(named["calls"], 4);
  EXPECT_NE(err.find("read logs/node2.log as mystic\n"), std::string::npos) << err;
}

// In a folder, a file that cannot be read (the cron user may not, a fake or
// damaged gzip file) and a file named like a board's log that is no log are
// named on standard error with their reason, and the run goes on with the
// other logs; a gzip file damaged after its first member counts the calls
// before the damage; a member followed by zero padding is read whole. What
// is plainly no log (a display file, the web server's log) stays quiet.
TEST(HourgraphFolders, AFileThatCannotBeReadIsNamedAndTheRunGoesOn) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  const std::string folder = copyBoard(dir, "logs", {"logon.jsonl"});
  const auto block = [](const std::string& day, const std::string& date) {
    return "@  10:05   " + day + " " + date +
           "            Node   1\r\n@+ Telnet  h [192.0.2.5]\r\n"
           "++ (0005)  Hal Example                Logon 4800 - 1\r\n\r\n";
  };
  std::string activity;
  while (activity.size() < 100 * 1024) activity += "   Read 12 messages in General\r\n";
  writeFile(folder + "/022825.log", block("Fri", "Feb 28 2025"));
  ASSERT_EQ(chmod((folder + "/022825.log").c_str(), geteuid() == 0 ? 0600 : 0), 0);
  std::string damaged = gzipOf(block("Sat", "Mar 01 2025"));
  for (std::size_t i = 12; i < 30; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  // March 1st's block is whole before the damage; the one after it is cut off by it.
  writeFile(
      folder + "/030125.log.2.gz",
      gzipOf(block("Sat", "Mar 01 2025") + "@  11:00   Sat Mar 01 2025            Node   2\r\n" + activity) + damaged);
  writeFile(folder + "/030225.log.1.gz", "\x1f\x8b" + std::string(29, 'x'));
  writeFile(folder + "/030325.log.1.gz", gzipOf(block("Mon", "Mar 03 2025")) + std::string(4096, '\0'));
  writeFile(folder + "/node2.log", "hello\r\n");
  writeFile(folder + "/hourgraph.ans", "\x1B[2J\x1B[1;33mCalls\r\n");
  ASSERT_EQ(symlink("/var/log/old/030625.log", (folder + "/030625.log").c_str()), 0);  // a log moved away, linked
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.file("out").c_str(), 0777), 0);
  RunRequest request{testing_support::kHourgraph, {"--json=out/t.json", "logs"}, dir.path, "", {}};
  request.captureStderr = true;
  if (geteuid() == 0) request.uid = 65534;  // the cron user, who may not read the root-only file
  const RunResult run = testing_support::runHourbar(request);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err,
            "hourgraph: logs/022825.log: Permission denied; passed over\n"
            "hourgraph: logs/030225.log.1.gz: gzip stream corrupt (unknown compression method); passed over\n"
            "hourgraph: logs/030625.log: a symbolic link; passed over\n"
            "hourgraph: logs/node2.log: no log hourgraph can read; passed over\n"
            "hourgraph: logs/030125.log.2.gz: gzip stream corrupt (incorrect data check); the calls before it "
            "counted\n");
  const json j = json::parse(readFile(dir.file("out/t.json")));
  EXPECT_EQ(j["calls"], 7);  // the board's five, March 1st's before the damage, March 3rd's
  EXPECT_EQ(j["from"], "2025-03-01");
  EXPECT_EQ(j["halfHours"][20], 2);  // 10:05 twice
  // --verbose names each file passed over, quietly or not.
  request.args.insert(request.args.begin(), "--verbose");
  const RunResult verbose = testing_support::runHourbar(request);
  EXPECT_NE(verbose.err.find("hourgraph: passed over logs/hourgraph.ans: no log hourgraph can read\n"),
            std::string::npos)
      << verbose.err;
  EXPECT_NE(verbose.err.find("hourgraph: passed over logs/022825.log: Permission denied\n"), std::string::npos)
      << verbose.err;
  EXPECT_NE(verbose.err.find("hourgraph: read logs/030325.log.1.gz as synchronet, gzip-compressed\n"),
            std::string::npos)
      << verbose.err;
  EXPECT_NE(verbose.err.find(", 9 files passed over\n"), std::string::npos) << verbose.err;
}

// A folder without a log fails, naming it, and writes nothing; a file of it
// named as an operand must be a log.
TEST(HourgraphFolders, AFolderWithoutALogFails) {
  TempDir dir;
  const std::string folder = copyBoard(dir, "logs", {"030425.log", "030525.log", "logon.jsonl"});
  mkdir(dir.file("nothing").c_str(), 0755);
  writeFile(dir.file("g.bbs"), "old\r\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"logs"}, "hourgraph: logs: no log hourgraph can read\n"},
      {{"nothing"}, "hourgraph: nothing: no log hourgraph can read\n"},
      {{kBoard, "logs"}, "hourgraph: logs: no log hourgraph can read\n"},
      // Named like logs, passed over: said.
      {{"--format=wwiv", kBoard},
       "hourgraph: " + kBoard + "/030425.log: a synchronet log, not wwiv; passed over\nhourgraph: " + kBoard +
           "/030525.log: a synchronet log, not wwiv; passed over\nhourgraph: " + kBoard +
           "/logon.jsonl: a synchronet-json log, not wwiv; passed over\nhourgraph: " + kBoard +
           ": no log hourgraph can read\n"},
      {{"logs/http-2025-03-04.log"}, "hourgraph: logs/http-2025-03-04.log: not a log hourgraph can read\n"},
  };
  for (const auto& [operands, message] : cases) {
    std::vector<std::string> args = {"--text=g.bbs", "--json=g.json"};
    args.insert(args.end(), operands.begin(), operands.end());
    const std::vector<std::string> before = listDirectory(dir.path);
    const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {}});
    EXPECT_EQ(run.exitStatus, 1) << message;
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(listDirectory(dir.path), before) << message;
    EXPECT_EQ(readFile(dir.file("g.bbs")), "old\r\n");
  }
}

// What fails a run fails it in the order planning, checks of the outputs,
// reading, whatever the order in which the workers meet them: a folder
// without a log before an output that is a log, an output that is a log or
// cannot be created before a log that cannot be read, wherever they stand
// among the operands; a folder's file that is no log may be an output.
// Without a folder among them, the checks come before any log is opened.
TEST(HourgraphFolders, FailuresComeInTheOrderPlanningChecksReading) {
  TempDir dir;
  copyBoard(dir, "logs");
  writeFile(dir.file("logs/notes.txt"), "x\n");
  mkdir(dir.file("junk").c_str(), 0755);
  writeFile(dir.file("junk/notes.txt"), "hello\n");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string usage = "Try 'hourgraph --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--json=logs/030425.log", "missing.log", "logs"},
       2,
       "hourgraph: --json=logs/030425.log is the same file as the log logs/030425.log\n" + usage},
      {{"--json=logs/030425.log", "logs", "missing.log"},
       2,
       "hourgraph: --json=logs/030425.log is the same file as the log logs/030425.log\n" + usage},
      {{"--json=o.json", "missing.log", "junk"}, 1, "hourgraph: junk: no log hourgraph can read\n"},
      {{"--json=logs/030425.log", "logs", "junk"}, 1, "hourgraph: junk: no log hourgraph can read\n"},
      {{"--json=nodir/x.json", "missing.log", "logs"},
       1,
       "hourgraph: Cannot create nodir/x.json: No such file or directory\n"},
      {{"--json=o.json", "logs", "missing.log"}, 1, "hourgraph: missing.log: No such file or directory\n"},
      {{"--json=logs/notes.txt", "logs"}, 0, ""},
      // Without a folder, checked before any log is opened: no writer of the
      // FIFO is waited for.
      {{"--json=./logs/030425.log", "fifo", "logs/030425.log"},
       2,
       "hourgraph: --json=./logs/030425.log is the same file as the log logs/030425.log\n" + usage},
  };
  for (const auto& c : cases) {
    const std::string what = c.args[0] + " " + c.args[1];
    writeFile(dir.file("logs/notes.txt"), "x\n");
    const std::string log = readFile(dir.file("logs/030425.log"));
    RunRequest request{testing_support::kHourgraph, c.args, dir.path, "", {"TZ=UTC"}};
    request.captureStderr = true;
    const RunResult run = testing_support::runHourbar(request);
    EXPECT_EQ(run.exitStatus, c.status) << what;
    if (c.status != 0) {
      EXPECT_EQ(run.err, c.err) << what;
    } else {
      EXPECT_EQ(readFile(dir.file("logs/notes.txt")).substr(0, 1), "{") << what;  // replaced by the JSON
    }
    EXPECT_EQ(readFile(dir.file("logs/030425.log")), log) << what;
  }
}

// Every fixture compressed reads as the fixture itself (recognised, or named
// by --format, from a file or from standard input); gzip members one after
// another read as one log; a truncated or damaged stream fails naming the
// file, and nothing is written.
TEST(HourgraphFolders, GzipLogsOfEveryFormat) {
  // Every row's fixtures, and the sample log.
  std::vector<std::pair<std::string, std::string>> fixtures = {{"../../examples/CALLERS.LOG", "callers"}};
  for (const app::LogFormatRow& row : app::kLogFormats) {
    const auto files = testing_support::kFormatFixtures.find(row.name);
    ASSERT_FALSE(files == testing_support::kFormatFixtures.end()) << row.name << " has no fixtures";
    for (const std::string& file : files->second) fixtures.emplace_back(file, row.name);
  }
  for (const auto& [name, format] : fixtures) {
    ASSERT_TRUE(app::formatOfName(format)) << format;
    TempDir dir;
    const std::string plain = readFile(kFormats + name);
    // A row never recognised is read as --format names it.
    const bool namedOnly = app::formatRow(*app::formatOfName(format)).namedOnly;
    const std::vector<std::string> as =
        namedOnly ? std::vector<std::string>{"--format=" + format} : std::vector<std::string>{};
    const auto with = [&as](std::vector<std::string> args) {
      args.insert(args.begin(), as.begin(), as.end());
      return args;
    };
    // Named as logrotate names it (Magicka's date is in the name).
    const std::string gz = name.substr(name.rfind('/') + 1) + ".1.gz";
    writeFile(dir.file(gz), gzipOf(plain));
    // A compressed callers log is read record by record: it is compared with
    // the plain log read so too (from a pipe), the others with the plain file.
    json want;
    if (format == "callers") {
      const RunResult run = runWithInput(
          RunRequest{testing_support::kHourgraph, {"--json=w.json", "-"}, dir.path, plain, {"TZ=UTC"}, true});
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      want = json::parse(readFile(dir.file("w.json")));
    } else {
      want = jsonOf(dir, with({kFormats + name}));
    }
    std::string err;
    EXPECT_EQ(jsonOf(dir, with({"--verbose", gz}), &err), want) << name;
    EXPECT_NE(err.find("hourgraph: read " + gz + " as " + format), std::string::npos) << err;
    EXPECT_NE(err.find(", gzip-compressed\n"), std::string::npos) << err;
    EXPECT_EQ(jsonOf(dir, {"--format=" + format, gz}), want) << name;
    EXPECT_EQ(jsonOf(dir, with({"--since=1980-01-01", gz}))["calls"], want["calls"]) << name;
    // Standard input has no name to date Magicka's and the logoff lists' lines by.
    if (format == "magicka" || format == "synchronet-lol") continue;
    const RunResult piped = runWithInput(
        RunRequest{testing_support::kHourgraph, {"--json=p.json", "-"}, dir.path, gzipOf(plain), {"TZ=UTC"}, true});
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(json::parse(readFile(dir.file("p.json"))), want) << name;
  }
  // Two members, as `cat a.gz b.gz` makes.
  {
    TempDir dir;
    writeFile(dir.file("both.gz"), gzipOf(readFile(kFormats + "synchronet/030425.log")) +
                                       gzipOf(readFile(kFormats + "synchronet/030525.log")));
    const json want = jsonOf(dir, {kFormats + "synchronet/030425.log", kFormats + "synchronet/030525.log"});
    EXPECT_EQ(jsonOf(dir, {"both.gz"}), want);
  }
  // Truncated and damaged streams, the callers log's (record by record) and a board log's.
  for (const std::string name : {"../../examples/CALLERS.LOG", "enigma/enigma-bbs.log.0"}) {
    const std::string whole = gzipOf(readFile(kFormats + name));
    std::string damaged = whole;
    for (std::size_t i = 20; i < 40 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(~damaged[i]);
    const std::pair<std::string, std::string> cases[] = {
        {whole.substr(0, whole.size() / 2), "hourgraph: cut.gz: gzip stream truncated\n"},
        {whole.substr(0, whole.size() - 4), "hourgraph: cut.gz: gzip stream truncated\n"},
        {damaged, "hourgraph: cut.gz: gzip stream corrupt ("},
    };
    for (const auto& [bytes, message] : cases) {
      TempDir dir;
      writeFile(dir.file("cut.gz"), bytes);
      writeFile(dir.file("g.bbs"), "old\r\n");
      for (const std::vector<std::string>& operands : {std::vector<std::string>{"cut.gz"}, {"."}}) {
        std::vector<std::string> args = {"--text=g.bbs", "--json=g.json"};
        args.insert(args.end(), operands.begin(), operands.end());
        const RunResult run = runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {}});
        const std::string shown = operands.front() == "." ? "./cut.gz" : "cut.gz";
        std::string expected = message;
        expected.replace(expected.find("cut.gz"), 6, shown);
        if (operands.front() == ".") {
          // In a folder the file is named with its reason and the run goes on: passed over when the
          // damage is within its first bytes (and the folder then holds no log), else read up to it.
          if (expected.back() == '\n') expected.pop_back();
          EXPECT_TRUE(run.err.starts_with(expected)) << name << ": " << run.err;
          const bool passedOver = run.err.find("; passed over\n") != std::string::npos;
          EXPECT_EQ(run.exitStatus, passedOver ? 1 : 0) << name << ": " << run.err;
          EXPECT_NE(run.err.find(passedOver ? "\nhourgraph: .: no log hourgraph can read\n"
                                            : "; the calls before it counted\n"),
                    std::string::npos)
              << run.err;
          if (passedOver) {
            EXPECT_EQ(readFile(dir.file("g.bbs")), "old\r\n");
          }
          continue;
        }
        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_TRUE(run.err.starts_with(expected)) << name << ": " << run.err;
        EXPECT_EQ(readFile(dir.file("g.bbs")), "old\r\n");
        EXPECT_FALSE(testing_support::fileExists(dir.file("g.json")));
      }
    }
  }
}

// A log of a known format in which no call is found says so on standard
// error, with its line count, and the run goes on (exit 0); a log with calls
// and an empty one say nothing.
TEST(HourgraphFolders, NoCallFoundIsSaid) {
  TempDir dir;
  // A wording no version wrote: ENiGMA½ by its records, but no login.
  std::string unknown;
  for (int i = 0; i < 1200; ++i)
    unknown += "{\"name\":\"ENiGMA\xC2\xBD\",\"level\":30,\"sessionId\":\"s" + std::to_string(i) +
               "\",\"msg\":\"User carol is now online\",\"time\":\"2030-01-01T10:00:00.000Z\",\"v\":0}\n";
  writeFile(dir.file("enigma-bbs.log"), unknown);
  writeFile(dir.file("empty.log"), "");
  std::string err;
  const json j = jsonOf(dir, {"enigma-bbs.log", "empty.log", kFormats + "wwiv/250304.log"}, &err);
  EXPECT_EQ(j["calls"], 4);
  EXPECT_EQ(err, "hourgraph: enigma-bbs.log: no call found in 1,200 lines; an unknown version of this format?\n");
  // The same log gzip-compressed, in a folder; a callers log named by --format with no record.
  writeFile(dir.file("enigma-bbs.log.1.gz"), gzipOf(unknown));
  writeFile(dir.file("notes.txt"), "no calls here\r\nnone\r\n");
  mkdir(dir.file("logs").c_str(), 0755);
  writeFile(dir.file("logs/enigma-bbs.log.1.gz"), gzipOf(unknown));
  const json alone = jsonOf(dir, {"logs", "--format=callers", "notes.txt"}, &err);
  EXPECT_EQ(alone["calls"], 0);
  EXPECT_EQ(err,
            "hourgraph: logs/enigma-bbs.log.1.gz: no call found in 1,200 lines; an unknown version of this format?\n"
            "hourgraph: notes.txt: no call found in 2 lines; an unknown version of this format?\n");
}

// A log of a known kind that by its nature holds no call (ENiGMA½'s web
// server log beside its main log, Mystic's server log beside its node logs)
// gives no warning; --verbose names it. A log that should hold calls and
// holds none still warns.
TEST(HourgraphFolders, LogsWithoutCallsByTheirNatureAreQuiet) {
  TempDir dir;
  for (const auto& [folder, files] :
       {std::pair<std::string, std::vector<std::string>>{
            "enigma", {"enigma/enigma-bbs.log", "enigma/enigma-bbs.log.0", "enigma-web/enigma-bbs.web.log"}},
        {"mystic", {"mystic/node1.log", "mystic-server/server_telnet.log"}}}) {
    mkdir(dir.file(folder).c_str(), 0755);
    for (const std::string& file : files)
      writeFile(dir.file(folder) + "/" + file.substr(file.find('/') + 1), readFile(kFormats + file));
  }
  std::string err;
  EXPECT_EQ(jsonOf(dir, {"enigma"}, &err)["calls"], 3);
  EXPECT_EQ(err, "");
  EXPECT_EQ(jsonOf(dir, {"mystic"}, &err)["calls"], 4);
  EXPECT_EQ(err, "");
  jsonOf(dir, {"--verbose", "enigma", "mystic"}, &err);
  EXPECT_NE(err.find("hourgraph: read enigma/enigma-bbs.web.log as enigma (no client's session in it: the web "
                     "server's log, no calls by its nature)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("hourgraph: read mystic/server_telnet.log as mystic (the server's log, no calls by its "
                     "nature)\n"),
            std::string::npos)
      << err;
}

// --verbose names the version each log was read as, by the wordings its
// reader met.
TEST(HourgraphFolders, VerboseNamesTheVersionEachLogWasReadAs) {
  const std::pair<std::string, std::string> cases[] = {
      {"enigma/enigma-bbs.log.0", "enigma (wordings since 2022-08-18)"},
      {"enigma-2022/enigma-bbs.log", "enigma (wordings of 2022-05-07 to 2022-08-18)"},
      {"enigma-2021/enigma-bbs.log", "enigma (wordings before 2022-05-07)"},
      {"wwiv/250304.log", "wwiv (connection words since 2021-02-27)"},
      {"wwiv-2016/161016.log", "wwiv (bps numbers before 2021-02-27)"},
      {"mystic/node1.log", "mystic"},
  };
  for (const auto& [name, read] : cases) {
    TempDir dir;
    std::string err;
    jsonOf(dir, {"--verbose", kFormats + name}, &err);
    EXPECT_NE(err.find("\nhourgraph: read " + kFormats + name + " as " + read + "\n"), std::string::npos) << err;
  }
}

// In a callers log a speed field that reads as a number is a modem call, the
// text LOCAL in any case a local one, any other text `other`; the six speed
// counters are as before. The fast tally and the record-by-record reading
// (filters, gzip) agree.
TEST(HourgraphFolders, LocalAndOtherSpeedTextsInACallersLog) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"),
            "ANN called at 10:00 on 01-02-89 at 2400 baud\r\n"
            "BOB called at 10:10 on 01-02-89 at 14400 baud\r\n"
            "SYSOP called at 10:20 on 01-02-89 at LOCAL\r\n"
            "CAROL called at 10:40 on 01-02-89 at local\r\n"
            "DAVE called at 11:00 on 01-02-89 at ISDN\r\n"
            "EVE called at 11:10 on 01-02-89 at  300 baud\r\n"
            "FRANK called at 11:20 on 01-02-89 at\r\n");
  writeFile(dir.file("log.gz"), gzipOf(readFile(dir.file("CALLERS.LOG"))));
  const json want = connections({0, 0, 0, 0, 4, 2, 1});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"CALLERS.LOG"}, {"--since=1989-01-01", "CALLERS.LOG"}, {"log.gz"}}) {
    const json j = jsonOf(dir, args);
    EXPECT_EQ(j["calls"], 7) << args.front();
    EXPECT_EQ(j["connections"], want) << args.front();
    EXPECT_EQ(j["speeds"]["2400"], 1);
    EXPECT_EQ(j["speeds"]["300"], 1);
  }
  // The sample log: 1,072 calls at a number, 32 LOCAL.
  const json sample = jsonOf(dir, {std::string(HOURBAR_SOURCE_DIR) + "/examples/CALLERS.LOG"});
  EXPECT_EQ(sample["connections"], connections({0, 0, 0, 0, 1072, 32, 0}));
}

}  // namespace
