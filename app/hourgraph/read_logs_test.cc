// The plan of hourgraph's logs, in process: a folder's files taken or passed
// over one by one in byte order of their names, and the failures of
// operands that hold no log; a file met again among them read once.
#include "app/hourgraph/read_logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "base/failure.h"
#include "records/call_date.h"
#include "testing/files.h"

namespace app {
namespace {

// The format named `name` in the table.
LogFormat formatNamed(std::string_view name) { return *formatOfName(name); }

using testing_support::TempDir;
using testing_support::writeFile;

const std::string kCallersLog = "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n";
const std::string kMysticLog =
    "----------------------------------------\r\n"
    "Mar 04 2025 19:15 Connect from 192.0.2.10 (host-10.example.net)\r\n"
    "Mar 04 2025 19:15 Carol logged in\r\n";

// What a test folder holds: files with their bytes, and the other kinds of
// entry a folder can hold.
enum class Entry { file, link, fifo, folder };

struct FolderEntry {
  std::string name;
  Entry kind = Entry::file;
  std::string bytes;  // a file's bytes; a link's target
};

void makeEntries(const TempDir& dir, const std::vector<FolderEntry>& entries) {
  ASSERT_EQ(::mkdir(dir.file("logs").c_str(), 0700), 0);
  for (const FolderEntry& e : entries) {
    const std::string path = dir.file("logs/" + e.name);
    switch (e.kind) {
      case Entry::file: writeFile(path, e.bytes); break;
      case Entry::link: ASSERT_EQ(::symlink(e.bytes.c_str(), path.c_str()), 0) << path; break;
      case Entry::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
      case Entry::folder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path; break;
    }
  }
}

// One operand of the command line, relative to the test's directory, and
// the --format before it, if any.
struct Operand {
  std::string name;
  std::optional<LogFormat> format;
};

// A log the plan must list: its name relative to the test's directory.
struct WantedLog {
  std::string name;
  std::optional<LogFormat> format;
  bool inFolder = false;
};

TEST(HourgraphLogPlan, FoldersExpandedInByteOrderAndFailures) {
  struct Case {
    std::string name;
    std::vector<FolderEntry> entries;  // in dir/logs
    std::vector<Operand> operands;
    std::vector<WantedLog> logs;
    std::vector<std::string> passedOver;  // relative to the test's directory
    bool folders = false;
    std::string planFailure;  // relative to the test's directory; empty when the plan is made
    std::string readFailure;  // of reading the planned logs; empty when not read or read
  } cases[] = {
      {"a folder of every kind of entry",
       {{"a.log", Entry::file, kCallersLog},
        {"B.log", Entry::file, kMysticLog},
        {"c-link.log", Entry::link, "a.log"},
        {"d-fifo", Entry::fifo, ""},
        {"e-folder", Entry::folder, ""},
        {"f-empty.log", Entry::file, ""},
        {"g-blank.log", Entry::file, "\r\n\r\n"},
        {"h.txt", Entry::file, "no calls here\r\n"}},
       {{"logs", std::nullopt}},
       {{"logs/B.log", formatNamed("mystic"), true}, {"logs/a.log", formatNamed("callers"), true}},
       {"logs/c-link.log: a symbolic link", "logs/d-fifo: not a regular file", "logs/e-folder: a folder (not entered)",
        "logs/f-empty.log: empty", "logs/g-blank.log: empty", "logs/h.txt: no log hourgraph can read"},
       true,
       "",
       ""},
      {"a folder with --format: the logs of another format passed over",
       {{"a.log", Entry::file, kCallersLog}, {"b.log", Entry::file, kMysticLog}},
       {{"logs", formatNamed("mystic")}},
       {{"logs/b.log", formatNamed("mystic"), true}},
       {"logs/a.log: a " + std::string(formatName(formatNamed("callers"))) + " log, not " +
        std::string(formatName(formatNamed("mystic")))},
       true,
       "",
       ""},
      {"a folder operand with a slash and a file operand, in the order given",
       {{"a.log", Entry::file, kCallersLog}},
       {{"logs/a.log", formatNamed("callers")}, {"logs/", std::nullopt}, {"-", std::nullopt}},
       {{"logs/a.log", formatNamed("callers"), false},
        {"logs/a.log", formatNamed("callers"), true},
        {"-", std::nullopt, false}},
       {},
       true,
       "",
       ""},
      {"a file operand that is no log: planned as it is, failing when read",
       {{"h.txt", Entry::file, "no calls here\r\n"}},
       {{"logs/h.txt", std::nullopt}},
       {{"logs/h.txt", std::nullopt, false}},
       {},
       false,
       "",
       "logs/h.txt: not a log hourgraph can read"},
      {"a folder with no log",
       {{"f-empty.log", Entry::file, ""}, {"h.txt", Entry::file, "no calls here\r\n"}, {"e-folder", Entry::folder, ""}},
       {{"logs", std::nullopt}},
       {},
       {},
       true,
       "logs: no log hourgraph can read",
       ""},
      {"an empty folder", {}, {{"logs", std::nullopt}}, {}, {}, true, "logs: no log hourgraph can read", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeEntries(dir, c.entries);
    const std::string prefix = dir.path + "/";
    const auto inDir = [&](const std::string& name) { return name == "-" ? name : prefix + name; };
    HourgraphOptions options;
    for (const Operand& o : c.operands) {
      options.logs.push_back(inDir(o.name));
      options.logFormats.push_back(o.format);
    }

    // The plan as its reading completes it, the folders' files looked at
    // where they are read: the same files passed over, the same failure.
    {
      std::string reading;
      try {
        const HourgraphReading read = tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
        EXPECT_EQ(c.planFailure, "");
        EXPECT_EQ(c.readFailure, "");
        std::vector<std::string> passedOver;
        for (const std::string& p : c.passedOver) passedOver.push_back(prefix + p);
        EXPECT_EQ(read.passedOver, passedOver);
      } catch (const base::Failure& f) {
        EXPECT_EQ(f.what(), c.planFailure.empty() ? prefix + c.readFailure : inDir(c.planFailure));
        EXPECT_EQ(reading, c.planFailure.empty() ? inDir(c.logs.back().name) : std::string());
      }
    }

    // The plan with its folders' files looked at first.
    LogPlan plan;
    try {
      plan = planHourgraphLogs(options);
      recogniseFolderLogs(plan);
    } catch (const base::Failure& f) {
      EXPECT_EQ(f.what(), inDir(c.planFailure));
      EXPECT_EQ(f.kind, base::FailureKind::invalidArgument);
      continue;
    }
    ASSERT_EQ(c.planFailure, "");

    ASSERT_EQ(plan.logs.size(), c.logs.size());
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      // A folder operand written with its slash gives names without a second one.
      EXPECT_EQ(plan.logs[i].name, inDir(c.logs[i].name)) << i;
      EXPECT_EQ(plan.logs[i].format, c.logs[i].format) << i;
      EXPECT_EQ(plan.logs[i].inFolder, c.logs[i].inFolder) << i;
    }
    std::vector<std::string> passedOver;
    for (const std::string& p : c.passedOver) passedOver.push_back(prefix + p);
    EXPECT_EQ(plan.passedOver, passedOver);
    EXPECT_EQ(plan.folders, c.folders);

    if (c.readFailure.empty()) continue;
    std::string reading;
    try {
      tallyHourgraphLogs(options, plan, reading);
      ADD_FAILURE() << "read without a failure";
    } catch (const base::Failure& f) {
      EXPECT_EQ(f.what(), prefix + c.readFailure);
      EXPECT_EQ(reading, plan.logs.back().name);
    }
  }
}

// The names board packages give their logs, with logrotate's numbers and
// compression, and names that are plainly something else.
TEST(HourgraphLogPlan, NamesOfLogs) {
  for (const std::string_view name : {"030425.log", "250304.log", "20250304.log", "node1.log", "node12.log.1",
                                      "node2.log.3.gz", "enigma-bbs.log", "enigma-bbs.log.2", "enigma-bbs.log.2.gz",
                                      "logon.jsonl", "logon.0.jsonl", "030425.log.1.gz", "sysop.1", "sysop.2.gz"})
    EXPECT_TRUE(looksLikeALogName(name)) << name;
  for (const std::string_view name :
       {"http-2025-03-04.log", "FS030425.log", "030425.lol", "hourgraph.ans", "node.log", "nodeX.log", "0304.log",
        "enigma-bbs.web.log", "logon.jsonl.bak", "logon..jsonl", "server_telnet.log", "README", "sysop.", "sysop.x"})
    EXPECT_FALSE(looksLikeALogName(name)) << name;
}

// A file met again, under another name, through a link or a hard link, or
// as a folder's file, is read once, where it comes first, and named: a log
// given twice would count twice. Copies are files of their own.
TEST(HourgraphLogReading, ALogMetAgainIsReadOnce) {
  struct Case {
    std::string name;
    std::vector<std::string> operands;  // relative to the test's directory
    int calls;
    // Each log left out, and where it came first ("": under its own name).
    std::vector<std::pair<std::string, std::string>> repeated;
  } cases[] = {
      {"./ and the same name",
       {"logs/a.log", "logs/./a.log", "logs/a.log"},
       1,
       {{"logs/./a.log", "logs/a.log"}, {"logs/a.log", ""}}},
      {"a link and a hard link",
       {"link.log", "hard.log", "logs/a.log"},
       1,
       {{"hard.log", "link.log"}, {"logs/a.log", "link.log"}}},
      {"a folder and a file of it", {"logs", "hard.log"}, 2, {{"hard.log", "logs/a.log"}}},
      {"a file of a folder and the folder", {"logs/copy.log", "logs"}, 2, {{"logs/copy.log", ""}}},
      {"copies", {"logs/a.log", "logs/copy.log"}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeEntries(dir, {{"a.log", Entry::file, kCallersLog}, {"copy.log", Entry::file, kCallersLog}});
    ASSERT_EQ(::symlink("logs/a.log", dir.file("link.log").c_str()), 0);
    ASSERT_EQ(::link(dir.file("logs/a.log").c_str(), dir.file("hard.log").c_str()), 0);
    const std::string prefix = dir.path + "/";
    HourgraphOptions options;
    for (const std::string& o : c.operands) {
      options.logs.push_back(prefix + o);
      options.logFormats.push_back(std::nullopt);
    }
    std::vector<std::string> warnings;
    for (const auto& [name, first] : c.repeated)
      warnings.push_back("hourgraph: " + prefix + name +
                         (first.empty() ? " is named twice" : " is the same file as " + prefix + first) +
                         ": read once");
    std::string reading;
    const HourgraphReading read = tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
    EXPECT_EQ(read.tally.calls, c.calls);
    EXPECT_EQ(read.warnings, warnings);
    EXPECT_EQ(read.logs.size(), static_cast<std::size_t>(c.calls));
  }
}

// A board log named again after its folder is read once too: the file is
// known by what its open found, also once the worker that read it closed it.
TEST(HourgraphLogReading, ABoardLogOfAFolderNamedAgainIsReadOnce) {
  TempDir dir;
  makeEntries(dir, {{"a.log", Entry::file, kMysticLog}, {"b.log", Entry::file, kMysticLog}});
  HourgraphOptions options;
  options.logs = {dir.file("logs"), dir.file("logs/b.log"), dir.file("logs/a.log")};
  options.logFormats.assign(options.logs.size(), std::nullopt);
  std::string reading;
  const HourgraphReading read = tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
  EXPECT_EQ(read.tally.calls, 2);
  EXPECT_EQ(read.warnings,
            (std::vector<std::string>{"hourgraph: " + dir.file("logs/b.log") + " is named twice: read once",
                                      "hourgraph: " + dir.file("logs/a.log") + " is named twice: read once"}));
}

// Names without a slash are looked at in the current folder, opened once for
// them: a link among them followed as any name's, a file met again known,
// a missing one failing as it would alone.
TEST(HourgraphLogReading, NamesInTheCurrentFolder) {
  TempDir dir;
  makeEntries(dir, {{"a.log", Entry::file, kMysticLog}});
  writeFile(dir.file("b.log"), kCallersLog);
  ASSERT_EQ(::symlink("logs/a.log", dir.file("link.log").c_str()), 0);
  ASSERT_EQ(::link(dir.file("logs/a.log").c_str(), dir.file("hard.log").c_str()), 0);
  char* cwd = ::get_current_dir_name();
  ASSERT_NE(cwd, nullptr);
  const std::string before = cwd;
  std::free(cwd);
  ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  HourgraphOptions options;
  options.logs = {"b.log", "link.log", "hard.log", "logs/a.log", "b.log"};
  options.logFormats.assign(options.logs.size(), std::nullopt);
  std::string reading;
  const HourgraphReading read = tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
  EXPECT_EQ(read.tally.calls, 2);
  EXPECT_EQ(read.warnings, (std::vector<std::string>{"hourgraph: hard.log is the same file as link.log: read once",
                                                     "hourgraph: logs/a.log is the same file as link.log: read once",
                                                     "hourgraph: b.log is named twice: read once"}));
  options.logs = {"b.log", "missing.log"};
  options.logFormats.assign(options.logs.size(), std::nullopt);
  try {
    tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
    ADD_FAILURE() << "a missing log read";
  } catch (const base::Failure& f) {
    EXPECT_EQ(std::string(f.what()), "missing.log not found");
    EXPECT_EQ(reading, "missing.log");
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

// A folder listed, then changed before its files are opened: a file removed
// is said not to be there, a link planted where a log stood is not followed,
// a FIFO is not waited on, a file added is not read, a log replaced is read
// as it is now; each passed over as it would be had the folder been listed
// after the change, the warnings in the order of the names.
TEST(HourgraphLogReading, AFolderChangedBetweenItsListingAndItsReading) {
  TempDir dir;
  const auto mystic = [](int day) {  // kMysticLog's call on March `day`
    const std::string date =
        std::string("Mar ") + static_cast<char>('0' + day / 10) + static_cast<char>('0' + day % 10) + " 2025 19:15 ";
    return "----------------------------------------\r\n" + date + "Connect from 192.0.2.10 (host-10.example.net)\r\n" +
           date + "Carol logged in\r\n";
  };
  makeEntries(dir, {{"030125.log", Entry::file, mystic(1)},
                    {"030225.log", Entry::file, mystic(2)},
                    {"030325.log", Entry::file, mystic(3)},
                    {"030425.log", Entry::file, mystic(4)},
                    {"030525.log", Entry::file, mystic(5)},
                    {"030625.log", Entry::file, "no log\r\n"}});
  writeFile(dir.file("elsewhere.log"), mystic(20));
  HourgraphOptions options;
  options.logs = {dir.file("logs")};
  options.logFormats = {std::nullopt};
  std::vector<std::string> told;
  const LogPlan plan = planHourgraphLogs(options, [&](const std::string& line) { told.push_back(line); });
  EXPECT_TRUE(told.empty());  // nothing is looked at before the reading
  const std::string logs = dir.file("logs/");
  ASSERT_EQ(::unlink((logs + "030225.log").c_str()), 0);
  ASSERT_EQ(::unlink((logs + "030325.log").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("elsewhere.log").c_str(), (logs + "030325.log").c_str()), 0);
  ASSERT_EQ(::unlink((logs + "030425.log").c_str()), 0);
  ASSERT_EQ(::mkfifo((logs + "030425.log").c_str(), 0600), 0);
  writeFile(logs + "030525.log", mystic(25));
  writeFile(logs + "030625.log", mystic(26));
  writeFile(logs + "030725.log", mystic(27));
  std::string reading;
  const HourgraphReading read = tallyHourgraphLogs(options, plan, reading);
  EXPECT_EQ(told, (std::vector<std::string>{"hourgraph: " + logs + "030225.log: No such file or directory; passed over",
                                            "hourgraph: " + logs + "030325.log: a symbolic link; passed over",
                                            "hourgraph: " + logs + "030425.log: not a regular file; passed over"}));
  EXPECT_EQ(read.passedOver,
            (std::vector<std::string>{logs + "030225.log: No such file or directory",
                                      logs + "030325.log: a symbolic link", logs + "030425.log: not a regular file"}));
  EXPECT_EQ(read.tally.calls, 3);  // March 1st, 25th and 26th
  EXPECT_EQ(read.tally.days.count(records::dayNumber(records::CallDate{2025, 3, 20})), 0u);
  EXPECT_EQ(read.tally.days.count(records::dayNumber(records::CallDate{2025, 3, 27})), 0u);
  EXPECT_EQ(read.tally.days.count(records::dayNumber(records::CallDate{2025, 3, 26})), 1u);
}

// The records dated after the latest day a call may bear are skipped lines
// of the run and of their own log whatever log comes after them: a callers
// log holding only such records, before one with a call, and the other way
// round, with and without a filter.
TEST(HourgraphLogReading, RecordsDatedAfterTheLatestDayCountInEveryOrder) {
  const std::string future = "JOHN called at 14:10 on 01-02-79 at 2400 baud\r\n";  // 2079
  const std::string now = "MARY called at 15:10 on 01-02-25 at 2400 baud\r\n";
  for (const bool futureFirst : {true, false}) {
    for (const int days : {0, 30}) {
      SCOPED_TRACE(std::string(futureFirst ? "future first" : "future last") + ", --days " + std::to_string(days));
      TempDir dir;
      writeFile(dir.file("a.log"), futureFirst ? future : now);
      writeFile(dir.file("b.log"), futureFirst ? now : future);
      HourgraphOptions options;
      options.logs = {dir.file("a.log"), dir.file("b.log")};
      options.logFormats = {formatNamed("callers"), formatNamed("callers")};
      options.filter.latestDay = records::dayNumber(records::CallDate{2027, 1, 4});
      options.filter.days = days;
      std::string reading;
      const HourgraphReading read = tallyHourgraphLogs(options, planHourgraphLogs(options), reading);
      EXPECT_EQ(read.tally.calls, 1);
      EXPECT_EQ(read.tally.future, 1);
      EXPECT_EQ(read.tally.skipped, 1);
      ASSERT_EQ(read.logs.size(), 2u);
      EXPECT_EQ(read.logs[futureFirst ? 0 : 1].future, 1);
    }
  }
}

}  // namespace
}  // namespace app
