// hourgraph --history through the built program: every call counted once
// whatever is read again (the same run twice, a growing log, rotations, runs
// and logs in any order), the history refused and kept when it is not one it
// can take, a run killed while it commits, another user, --exclude.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "tests/process.h"

namespace {

using nlohmann::json;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::RunResult;
using testing_support::runWithInput;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kSample = std::string(HOURBAR_SOURCE_DIR) + "/examples/CALLERS.LOG";

RunResult hourgraph(const TempDir& dir, const std::vector<std::string>& args) {
  return runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {"TZ=UTC"}});
}

// The JSON a run in `dir` writes, the run expected to succeed.
std::string jsonOf(const TempDir& dir, std::vector<std::string> args) {
  std::remove(dir.file("out.json").c_str());
  args.insert(args.begin(), "--json=out.json");
  const RunResult run = hourgraph(dir, args);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return readFile(dir.file("out.json"));
}

// A log made by the generator.
void generate(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  const RunResult run = runWithInput(RunRequest{testing_support::kGenCallersLog, all, "", "", {}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
}

// Every stored call of the history at `path`, one line each, sorted, without
// the hashes (each history has a key of its own).
// The history "base" in `dir` made from the sample log (copied there as
// OLD.LOG), for a run killed while it adds another log.
void makeHistoryOfTheSample(const TempDir& dir) {
  writeFile(dir.file("OLD.LOG"), readFile(kSample));
  ASSERT_EQ(hourgraph(dir, {"--history=base", "OLD.LOG"}).exitStatus, 0);
}

// The history "h" in `dir` made the bytes `base` again, its owner's alone.
void restoreHistory(const TempDir& dir, const std::string& base) {
  writeFile(dir.file("h"), base);
  chmod(dir.file("h").c_str(), 0600);
}

std::string historyRows(const std::string& path) {
  sqlite3* db = nullptr;
  std::vector<std::string> lines;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT day, minute, second, format, bps, connection, count FROM calls", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string line;
        for (int i = 0; i < 7; ++i) line += std::to_string(sqlite3_column_int64(stmt, i)) + (i < 6 ? " " : "\n");
        lines.push_back(line);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  std::sort(lines.begin(), lines.end());
  std::string rows;
  for (const std::string& line : lines) rows += line;
  return rows;
}

// `bytes` as one gzip stream, as logrotate's compress writes it.
std::string gzipOf(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The same command twice gives the same history and byte-identical outputs,
// and those of a run without a history; the file is made with mode 0600.
TEST(HourgraphHistory, TheSameRunTwiceChangesNothing) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample));
  const std::vector<std::string> args = {"--history=calls.history", "--text=g.bbs", "--week-text=w.bbs", "CALLERS.LOG"};
  const std::string plain = jsonOf(dir, {"CALLERS.LOG"});
  const std::string first = jsonOf(dir, args);
  const std::string rows = historyRows(dir.file("calls.history"));
  const std::string graph = readFile(dir.file("g.bbs"));
  const std::string week = readFile(dir.file("w.bbs"));
  struct stat st {};
  ASSERT_EQ(stat(dir.file("calls.history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(rows, "");
  const std::string file = readFile(dir.file("calls.history"));
  EXPECT_EQ(first, jsonOf(dir, args));
  EXPECT_EQ(rows, historyRows(dir.file("calls.history")));
  EXPECT_EQ(file, readFile(dir.file("calls.history")));  // not a byte written
  EXPECT_EQ(graph, readFile(dir.file("g.bbs")));
  EXPECT_EQ(week, readFile(dir.file("w.bbs")));
  EXPECT_EQ(first, plain);
  // The history alone (no log operand, no CALLERS.LOG default) draws the same.
  EXPECT_EQ(jsonOf(dir, {"--history=calls.history"}), plain);
  const RunResult verbose = hourgraph(dir, {"--history=calls.history", "--verbose", "--days=7", "--json=v.json"});
  EXPECT_EQ(verbose.err, "hourgraph: 0 logs, 290 calls counted, 814 left out, 0 lines skipped\n");
  EXPECT_FALSE(fileExists(dir.file("calls.history-wal")));
}

// The history's reading keeps the rules of a run without one: a log named
// twice is read once, a record dated after the run's day is no call (and is
// not stored), each said on standard error as without a history.
TEST(HourgraphHistory, TheLogsAreReadByTheRulesOfARunWithoutOne) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample) + "FAR AHEAD called at 12:00 on 01-01-79 at 2400 baud\r\n");
  const RunResult plain = hourgraph(dir, {"--json=plain.json", "CALLERS.LOG", "./CALLERS.LOG"});
  const RunResult run = hourgraph(dir, {"--history=h", "--json=h.json", "CALLERS.LOG", "./CALLERS.LOG"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, plain.err);
  EXPECT_EQ(readFile(dir.file("h.json")), readFile(dir.file("plain.json")));
  const json tally = json::parse(readFile(dir.file("h.json")));
  EXPECT_EQ(tally["calls"], 1104);
  // Stored: the 1104 calls, and nothing of the future one.
  long long stored = 0;
  std::istringstream rows(historyRows(dir.file("h")));
  for (std::string line; std::getline(rows, line);) stored += std::stoll(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(stored, 1104);
}

// Ten nights of ENiGMA's rotating log (the current file and three rotated
// ones, a day each) give what one run over all ten days' logs gives, also
// with --days=30 and when the nights run in another order.
TEST(HourgraphHistory, TenNightsOfEnigmaRotationsCountEachCallOnce) {
  TempDir dir;
  generate({"--format=enigma", "--days=10", "--daily", "--calls-per-day=60", "--seed=7", "--output=" + dir.path});
  std::vector<std::string> days;
  for (const std::string& name : testing_support::listDirectory(dir.path)) days.push_back(readFile(dir.file(name)));
  ASSERT_EQ(days.size(), 10u);
  std::vector<std::string> all;
  for (const std::string& name : testing_support::listDirectory(dir.path)) all.push_back(name);
  const std::string whole = jsonOf(dir, all);
  const std::string whole30 = jsonOf(dir, [&] {
    std::vector<std::string> a = all;
    a.insert(a.begin(), "--days=30");
    return a;
  }());
  // Night n: the current log holds day n and the first line of day n + 1,
  // not yet finished; .0 to .2 the three days before.
  const auto night = [&](const std::string& folder, std::size_t n) {
    testing_support::emptyDirectory(folder);
    std::string current = days[n];
    if (n + 1 < days.size()) current += days[n + 1].substr(0, days[n + 1].find('\n') / 2);
    writeFile(folder + "/enigma-bbs.log", current);
    for (std::size_t back = 1; back <= 3 && back <= n; ++back)
      writeFile(folder + "/enigma-bbs.log." + std::to_string(back - 1), days[n - back]);
  };
  TempDir board;
  TempDir store;
  const std::string history = store.file("in-order.history");
  for (std::size_t n = 0; n < days.size(); ++n) {
    night(board.path, n);
    jsonOf(board, {"--history=" + history, "--days=30", board.path});
  }
  EXPECT_EQ(jsonOf(board, {"--history=" + history}), whole);
  EXPECT_EQ(jsonOf(board, {"--history=" + history, "--days=30"}), whole30);
  // The nights in another order, each night's logs too.
  const std::vector<std::size_t> order = {7, 2, 9, 0, 4, 4, 8, 1, 6, 3, 5};
  const std::string shuffled = store.file("shuffled.history");
  for (const std::size_t n : order) {
    night(board.path, n);
    std::vector<std::string> args = {"--history=" + shuffled};
    for (const std::string& name : testing_support::listDirectory(board.path)) args.insert(args.begin() + 1, name);
    jsonOf(board, args);
  }
  EXPECT_EQ(historyRows(shuffled), historyRows(history));
  EXPECT_EQ(jsonOf(board, {"--history=" + shuffled}), whole);
}

// A callers log read, then grown (its last line unfinished at first), then
// rotated by logrotate (.1, then .2.gz), then only its rotated copies: each
// call counted once, in any order of the runs.
TEST(HourgraphHistory, AGrowingAndRotatedCallersLogCountsEachCallOnce) {
  TempDir dir;
  generate({"--days=10", "--calls-per-day=50", "--seed=11", "--output=" + dir.file("ALL.LOG")});
  const std::string all = readFile(dir.file("ALL.LOG"));
  const std::string whole = jsonOf(dir, {"ALL.LOG"});
  // Cut into three parts at line ends; the record line where the second
  // part starts is also shown unfinished, cut inside its time.
  const std::size_t a = all.find('\n', all.size() * 3 / 10) + 1;
  const std::size_t b = all.find('\n', all.size() * 6 / 10) + 1;
  const std::size_t c = all.find('\n', all.size() * 8 / 10) + 1;
  const std::size_t record = all.find("called at ", a);
  ASSERT_NE(record, std::string::npos);
  const std::string unfinished = all.substr(0, record + 13);  // "called at 12:3"
  struct Night {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  };
  const std::vector<Night> nights = {
      {{{"CALLERS.LOG", unfinished}}},
      {{{"CALLERS.LOG", all.substr(0, b)}}},
      {{{"CALLERS.LOG", all.substr(b, c - b)}, {"CALLERS.LOG.1", all.substr(0, b)}}},
      {{{"CALLERS.LOG", all.substr(c)},
        {"CALLERS.LOG.1", all.substr(b, c - b)},
        {"CALLERS.LOG.2.gz", gzipOf(all.substr(0, b))}}},
      {{{"CALLERS.LOG.1", all.substr(c)}, {"CALLERS.LOG.2.gz", gzipOf(all.substr(b, c - b))}}},
  };
  const auto runNights = [&](const std::vector<std::size_t>& order, const std::string& history, bool reversed) {
    TempDir board;
    for (const std::size_t n : order) {
      testing_support::emptyDirectory(board.path);
      std::vector<std::string> args = {"--history=" + history};
      for (const auto& [name, bytes] : nights[n].files) {
        writeFile(board.file(name), bytes);
        args.push_back(name);
      }
      if (reversed) std::reverse(args.begin() + 1, args.end());
      jsonOf(board, args);
    }
    return jsonOf(board, {"--history=" + history});
  };
  EXPECT_EQ(runNights({0, 1, 2, 3, 4}, dir.file("in-order.history"), false), whole);
  EXPECT_EQ(runNights({4, 0, 3, 1, 2, 0}, dir.file("shuffled.history"), true), whole);
  EXPECT_EQ(historyRows(dir.file("in-order.history")), historyRows(dir.file("shuffled.history")));
  // The unfinished line alone is never stored: after the first night the
  // history holds the calls before it.
  const std::string before = all.substr(0, record);
  TempDir check;
  writeFile(check.file("PART.LOG"), before.substr(0, before.rfind('\n') + 1));
  writeFile(check.file("CALLERS.LOG"), unfinished);
  EXPECT_EQ(jsonOf(check, {"--history=h", "CALLERS.LOG"}), jsonOf(check, {"PART.LOG"}));
}

// A log that only grew since the last run is read on from where that run
// stopped: a caller's second call in the same minute as the last one read
// still counts (the calls of the last day read are kept with the place), a
// call of an earlier day appended makes the run read the log again whole,
// and a log rewritten is read whole.
TEST(HourgraphHistory, AGrownLogIsReadOnFromWhereTheLastRunStopped) {
  TempDir dir;
  const std::string sample = readFile(kSample);
  const std::string again = "JOE TESTER called at 23:59 on 01-28-89 at 2400 baud\r\n";
  const auto night = [&](const std::string& log) {
    writeFile(dir.file("CALLERS.LOG"), log);
    writeFile(dir.file("PLAIN.LOG"), log);
    EXPECT_EQ(jsonOf(dir, {"--history=h", "CALLERS.LOG"}), jsonOf(dir, {"PLAIN.LOG"})) << log.size();
  };
  std::string log = sample + again;
  night(log);
  log += again;  // the same caller in the same minute: two calls
  night(log);
  // A byte in the middle of what was read, changed in place: a run that went
  // on from the end never reads it, a run that read the log whole would fail.
  std::string changed = log;
  const std::size_t speed = changed.find("at 2400 baud", changed.size() / 2);
  ASSERT_NE(speed, std::string::npos);
  changed.replace(speed, 12, "at 1E999baud");
  changed += again;
  writeFile(dir.file("CALLERS.LOG"), changed);
  const RunResult wentOn = hourgraph(dir, {"--history=h", "--json=on.json", "CALLERS.LOG"});
  EXPECT_EQ(wentOn.exitStatus, 0) << wentOn.err;
  log += again;
  writeFile(dir.file("PLAIN.LOG"), log);
  EXPECT_EQ(readFile(dir.file("on.json")), jsonOf(dir, {"PLAIN.LOG"}));
  // A call of an earlier day appended: read again whole (and so the changed
  // byte is met).
  changed += "ANN EARLY called at 10:00 on 01-02-89 at 1200 baud\r\n";
  writeFile(dir.file("CALLERS.LOG"), changed);
  const RunResult whole = hourgraph(dir, {"--history=h", "--json=w.json", "CALLERS.LOG"});
  EXPECT_EQ(whole.exitStatus, 1);
  EXPECT_EQ(whole.err.substr(0, whole.err.find(':', 11)), "hourgraph: CALLERS.LOG");
  // An ENiGMA log cut between a session's connect line and its login: a
  // login takes its connection from a line read before, so such a log is
  // read whole, and the call keeps its connection.
  generate({"--format=enigma", "--days=1", "--calls-per-day=30", "--seed=3", "--output=" + dir.file("ENIGMA.LOG")});
  const std::string enigma = readFile(dir.file("ENIGMA.LOG"));
  const std::size_t login = enigma.rfind("logged in");
  ASSERT_NE(login, std::string::npos);
  writeFile(dir.file("enigma-bbs.log"), enigma.substr(0, enigma.rfind('\n', login) + 1));
  jsonOf(dir, {"--history=e", "enigma-bbs.log"});
  writeFile(dir.file("enigma-bbs.log"), enigma);
  EXPECT_EQ(jsonOf(dir, {"--history=e", "enigma-bbs.log"}), jsonOf(dir, {"ENIGMA.LOG"}));
  // The log rewritten with other calls (its first bytes differ): read whole.
  log = "ZED called at 01:00 on 01-01-89 at 300 baud\r\nANN EARLY called at 10:00 on 01-02-89 at 1200 baud\r\n" + log;
  night(log);
}

// A history that is damaged, another program's, of a newer schema, open to
// other users, or the log or an output of the run fails it with one line
// and is left as it was.
TEST(HourgraphHistory, AHistoryItCannotTakeIsRefusedAndKept) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample));
  ASSERT_EQ(hourgraph(dir, {"--history=good", "--json=x.json", "CALLERS.LOG"}).exitStatus, 0);
  const std::string good = readFile(dir.file("good"));
  std::string damaged = good;
  for (std::size_t page = 1; page * 4096 < damaged.size(); ++page)
    std::fill_n(damaged.begin() + static_cast<long>(page * 4096 + 8), 64, '\xff');
  const auto sqlite = [&](const std::string& name, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file(name).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    chmod(dir.file(name).c_str(), 0600);
  };
  writeFile(dir.file("newer"), good);
  sqlite("newer", "PRAGMA user_version = 2");
  writeFile(dir.file("counts"), good);
  sqlite("counts", "UPDATE day_counts SET counts = x'ffff' WHERE day = (SELECT max(day) FROM day_counts)");
  sqlite("foreign", "PRAGMA journal_mode = WAL; CREATE TABLE calls(day, minute); INSERT INTO calls VALUES(1, 2)");
  writeFile(dir.file("random"), std::string(5000, 'x'));
  writeFile(dir.file("damaged"), damaged);
  writeFile(dir.file("open"), good);
  chmod(dir.file("open").c_str(), 0644);
  for (const char* name : {"random", "damaged"}) chmod(dir.file(name).c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    std::string file;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--history=random", "CALLERS.LOG"},
       "random",
       1,
       "hourgraph: random: not a history hourgraph can read (damaged, or another program's file); left as it is\n"},
      {{"--history=damaged", "CALLERS.LOG"},
       "damaged",
       1,
       "hourgraph: damaged: not a history hourgraph can read (damaged, or another program's file); left as it is\n"},
      {{"--history=counts", "CALLERS.LOG"},
       "counts",
       1,
       "hourgraph: counts: not a history hourgraph can read (damaged, or another program's file); left as it is\n"},
      {{"--history=foreign", "CALLERS.LOG"},
       "foreign",
       1,
       "hourgraph: foreign: not a history hourgraph can read (another program's database); left as it is\n"},
      {{"--history=newer", "CALLERS.LOG"},
       "newer",
       1,
       "hourgraph: newer: a history of a newer hourgraph (schema version 2, this one reads 1); left as it is\n"},
      {{"--history=open", "CALLERS.LOG"}, "open", 1, "hourgraph: open: other users can open it (chmod 600 it)\n"},
      {{"--history=./CALLERS.LOG", "CALLERS.LOG"},
       "CALLERS.LOG",
       2,
       "hourgraph: --history=./CALLERS.LOG is the same file as the log CALLERS.LOG\n"},
      {{"--history=good", "--json=./good", "CALLERS.LOG"},
       "good",
       2,
       "hourgraph: --json=./good and --history=good are the same file\n"},
  };
  for (const Case& c : cases) {
    const std::string before = readFile(dir.file(c.file));
    std::vector<std::string> args = c.args;
    args.push_back("--text=t.bbs");
    const RunResult run = hourgraph(dir, args);
    EXPECT_EQ(run.exitStatus, c.status) << c.args[0];
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.line) << c.args[0];
    EXPECT_EQ(readFile(dir.file(c.file)), before) << c.args[0];
    EXPECT_FALSE(fileExists(dir.file("t.bbs"))) << c.args[0];
  }
  // A history in a folder others can write could be swapped while it opens.
  TempDir shared;
  chmod(shared.path.c_str(), 0777);
  writeFile(shared.file("CALLERS.LOG"), readFile(kSample));
  const RunResult run = hourgraph(shared, {"--history=h", "CALLERS.LOG"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.err,
      "hourgraph: h: its folder can be written by others; keep the history in a folder only its owner can write\n");
  EXPECT_FALSE(fileExists(shared.file("h")));
}

// One run writes the outputs of several periods (--period for the outputs
// after it): each the bytes a run of its own with that --days writes.
TEST(HourgraphHistory, OneRunWritesTheOutputsOfSeveralPeriods) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample));
  const RunResult run = hourgraph(
      dir, {"--history=h", "--days=14", "--text=fortnight.bbs", "--period=1", "--text=day.bbs", "--json=day.json",
            "--period=7", "--week-text=week.bbs", "--period=all", "--json=all.json", "CALLERS.LOG"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto alone = [&](const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> all = args;
    all.insert(all.begin(), "--history=h");
    EXPECT_EQ(hourgraph(dir, all).exitStatus, 0);
    return readFile(dir.file(output));
  };
  const std::string fortnight = readFile(dir.file("fortnight.bbs"));
  const std::string day = readFile(dir.file("day.bbs"));
  const std::string dayJson = readFile(dir.file("day.json"));
  const std::string week = readFile(dir.file("week.bbs"));
  const std::string all = readFile(dir.file("all.json"));
  EXPECT_EQ(fortnight, alone({"--days=14", "--text=x"}, "x"));
  EXPECT_EQ(day, alone({"--days=1", "--text=x"}, "x"));
  EXPECT_EQ(dayJson, alone({"--days=1", "--json=x"}, "x"));
  EXPECT_EQ(week, alone({"--days=7", "--week-text=x"}, "x"));
  EXPECT_EQ(all, alone({"--json=x"}, "x"));
  EXPECT_NE(day, fortnight);
  // Two periods' outputs that are one file are refused as any two outputs are.
  const RunResult clash = hourgraph(dir, {"--history=h", "--json=a", "--period=7", "--json=./a"});
  EXPECT_EQ(clash.exitStatus, 2);
  EXPECT_EQ(clash.err.substr(0, clash.err.find('\n')), "hourgraph: --json=a and --json=./a are the same file");
}

// A run waits at most --lock-timeout for another that writes the history,
// and a reader never holds one up.
TEST(HourgraphHistory, ARunWaitsForAnotherOnlyAsLongAsTheLockTimeout) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample));
  ASSERT_EQ(hourgraph(dir, {"--history=h", "CALLERS.LOG"}).exitStatus, 0);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("h").c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM calls", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(hourgraph(dir, {"--history=h", "--lock-timeout=0", "--json=j", "CALLERS.LOG"}).exitStatus, 0);
  ASSERT_EQ(sqlite3_exec(reader, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string before = readFile(dir.file("h"));
  const auto started = std::chrono::steady_clock::now();
  const RunResult held = hourgraph(dir, {"--history=h", "--lock-timeout=1", "--json=j", "CALLERS.LOG"});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(held.exitStatus, 1);
  EXPECT_EQ(held.err, "hourgraph: h: another run has held it for 1 s\n");
  sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(readFile(dir.file("h")), before);
}

// --exclude acts on the history without the logs: the caller's calls are
// kept and left out when drawing; no name is stored in the clear.
TEST(HourgraphHistory, ExcludeWorksOnTheHistoryAlone) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample));
  const std::string log = readFile(kSample);
  const std::size_t at = log.find(" called at ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = log.rfind('\n', at) + 1;
  const std::string name = log.substr(start, at - start);
  ASSERT_GE(name.size(), 4u);
  // The first half of the log, then the whole: the counts kept per day for
  // the names excluded are made again for the days that changed.
  writeFile(dir.file("HALF.LOG"), log.substr(0, log.find('\n', log.size() / 2) + 1));
  std::string lower = name;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  jsonOf(dir, {"--history=h", "--exclude=" + lower, "HALF.LOG"});
  jsonOf(dir, {"--history=h", "--exclude=" + lower, "CALLERS.LOG"});
  for (const std::vector<std::string>& filter : {std::vector<std::string>{"--exclude=" + lower},
                                                 {"--exclude=" + lower, "--days=7"},
                                                 {"--exclude=" + lower, "--exclude=nobody", "--since=1989-01-10"},
                                                 {"--until=1989-01-20"}}) {
    std::vector<std::string> fromHistory = filter;
    fromHistory.push_back("--history=h");
    std::vector<std::string> fromLog = filter;
    fromLog.push_back("CALLERS.LOG");
    EXPECT_EQ(jsonOf(dir, fromHistory), jsonOf(dir, fromLog)) << filter.back();
  }
  EXPECT_EQ(jsonOf(dir, {"--history=h"}), jsonOf(dir, {"CALLERS.LOG"}));
  EXPECT_EQ(readFile(dir.file("h")).find(name), std::string::npos);
}

// A run killed at any moment, the commit included, leaves the history of
// before the run or of after it, never a mix, and a later run goes on.
TEST(HourgraphHistory, ARunKilledWhileItCommitsLeavesTheHistoryBeforeOrAfter) {
  TempDir dir;
  generate({"--days=400", "--calls-per-day=200", "--seed=5", "--output=" + dir.file("NEW.LOG")});
  ASSERT_NO_FATAL_FAILURE(makeHistoryOfTheSample(dir));
  const std::string base = readFile(dir.file("base"));
  const std::string before = historyRows(dir.file("base"));
  restoreHistory(dir, base);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(hourgraph(dir, {"--history=h", "--json=j", "NEW.LOG"}).exitStatus, 0);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string after = historyRows(dir.file("h"));
  ASSERT_NE(before, after);
  int sawBefore = 0;
  int sawAfter = 0;
  for (int step = 0; step < 12; ++step) {
    restoreHistory(dir, base);
    RunRequest request;
    request.program = testing_support::kHourgraph;
    request.args = {"--history=h", "--json=j", "NEW.LOG"};
    request.directory = dir.path;
    testing_support::StartedRun run = testing_support::startHourbar(request);
    std::this_thread::sleep_for(took * (step + 4) / 14);
    kill(run.pid, step % 2 == 0 ? SIGKILL : SIGTERM);
    const testing_support::FinishedRun ended = testing_support::finishHourbar(run, 60000);
    ASSERT_FALSE(ended.timedOut);
    const std::string rows = historyRows(dir.file("h"));  // opened as SQLite: a WAL left behind is recovered
    EXPECT_TRUE(rows == before || rows == after) << "step " << step;
    sawBefore += rows == before;
    sawAfter += rows == after;
    ASSERT_EQ(hourgraph(dir, {"--history=h", "NEW.LOG", "--json=j"}).exitStatus, 0) << "step " << step;
    EXPECT_EQ(historyRows(dir.file("h")), after) << "step " << step;
  }
  EXPECT_GT(sawBefore, 0);
}

// A signal at each write and each sync of the run (strace's fault
// injection: the Nth pwrite64 or fsync call of the run, for N from 1 until
// the run gets through) leaves the history of before or of after the run,
// never a mix, and the next run completes it: the commit hit at every step.
TEST(HourgraphHistory, ASignalAtEachWriteOfTheCommitLeavesBeforeOrAfter) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/strace";
  TempDir dir;
  generate({"--days=5", "--calls-per-day=20", "--seed=9", "--output=" + dir.file("NEW.LOG")});
  ASSERT_NO_FATAL_FAILURE(makeHistoryOfTheSample(dir));
  const std::string base = readFile(dir.file("base"));
  const std::string before = historyRows(dir.file("base"));
  restoreHistory(dir, base);
  ASSERT_EQ(hourgraph(dir, {"--history=h", "--json=j", "NEW.LOG"}).exitStatus, 0);
  const std::string after = historyRows(dir.file("h"));
  ASSERT_NE(before, after);
  for (const char* call : {"pwrite64", "fsync"}) {
    int sawBefore = 0;
    int sawAfter = 0;
    for (int n = 1; n <= 200; ++n) {
      restoreHistory(dir, base);
      std::remove(dir.file("h-wal").c_str());
      std::remove(dir.file("h-shm").c_str());
      // SIGKILL and SIGTERM (which the tool's handler takes) in turn.
      const char* sig = n % 2 == 1 ? "SIGKILL" : "SIGTERM";
      const std::string inject = std::string("inject=") + call + ":signal=" + sig + ":when=" + std::to_string(n);
      const RunResult run =
          runWithInput(RunRequest{"/usr/bin/strace",
                                  {"-f", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e", inject,
                                   testing_support::kHourgraph, "--history=h", "--json=j", "NEW.LOG"},
                                  dir.path,
                                  "",
                                  {"TZ=UTC"}});
      if (n == 1 && run.exitStatus != 0 && run.err.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "strace cannot trace here: " << run.err;
      const std::string rows = historyRows(dir.file("h"));
      EXPECT_TRUE(rows == before || rows == after) << call << " " << sig << " " << n;
      sawBefore += rows == before;
      sawAfter += rows == after;
      if (run.exitStatus == 0) break;  // no call left to signal
      if (n % 4 == 0) {                // and a run after it goes on from what it left
        ASSERT_EQ(hourgraph(dir, {"--history=h", "--json=j", "NEW.LOG"}).exitStatus, 0) << call << " " << n;
        EXPECT_EQ(historyRows(dir.file("h")), after) << call << " " << sig << " " << n;
      }
    }
    // A write signalled may come before the commit's; a sync comes only
    // after the commit's frame is written, which the system then keeps.
    if (std::string(call) == "pwrite64") {
      EXPECT_GT(sawBefore, 0) << call;
    }
    EXPECT_GT(sawAfter, 0) << call;
  }
}

// Another user who can read the history's folder can neither open the
// history (so holds no lock on it) nor change it by a run of theirs.
TEST(HourgraphHistory, AnotherUserCannotHoldOrChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  writeFile(dir.file("CALLERS.LOG"), readFile(kSample));
  chmod(dir.file("CALLERS.LOG").c_str(), 0644);
  ASSERT_EQ(hourgraph(dir, {"--history=h", "CALLERS.LOG"}).exitStatus, 0);
  const std::string before = readFile(dir.file("h"));
  const int nobody = 65534;
  EXPECT_TRUE(
      testing_support::asUser(nobody, [&] { return open(dir.file("h").c_str(), O_RDONLY) < 0 && errno == EACCES; }));
  RunRequest request;
  request.program = testing_support::kHourgraph;
  request.args = {"--history=" + dir.file("h"), dir.file("CALLERS.LOG")};
  request.directory = "/";
  request.uid = nobody;
  request.captureStderr = true;
  const RunResult theirs = testing_support::runHourbar(request);
  if (theirs.exitStatus == testing_support::kCannotRunAsUser) GTEST_SKIP() << "cannot run as user " << nobody;
  EXPECT_EQ(theirs.exitStatus, 1) << theirs.err;
  EXPECT_EQ(readFile(dir.file("h")), before);
  const RunResult ours = hourgraph(dir, {"--history=h", "--lock-timeout=0", "--json=j", "CALLERS.LOG"});
  EXPECT_EQ(ours.exitStatus, 0) << ours.err;
}

}  // namespace
