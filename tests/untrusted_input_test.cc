// Both programs on input that others control, through the built programs:
// logs whose first lines or byte-order mark would mislead recognition, a
// --days filter over a log that spans every day of the calendar, file names
// and a board name with control bytes, standard output that cannot be
// written, and a tally with too little memory for its worker threads.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "records/call_date.h"
#include "tests/format_fixtures.h"
#include "tests/process.h"

namespace {

using nlohmann::json;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kFormats = std::string(HOURBAR_SOURCE_DIR) + "/tests/formats/";

// Where standard output goes.
enum class Stdout { file, closed, full, brokenPipe };

struct Start {
  std::string program = HOURGRAPH_BINARY;
  std::vector<std::string> args;
  std::string directory;
  Stdout out = Stdout::file;
  long addressSpaceKb = 0;  // RLIMIT_AS when above 0
};

struct Ended {
  int exitStatus = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs the program in a session of its own, standard input on /dev/null,
// standard error (and output, unless `out` says otherwise) into files, TZ UTC.
Ended run(const Start& start) {
  TempDir files;
  int pipeEnds[2] = {-1, -1};
  if (start.out == Stdout::brokenPipe) {
    if (pipe(pipeEnds) != 0) return {};
    close(pipeEnds[0]);  // no reader
  }
  std::vector<std::string> store{start.program};
  store.insert(store.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (!start.directory.empty() && chdir(start.directory.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(files.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(err, 2);
    switch (start.out) {
      case Stdout::file: dup2(open(files.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1); break;
      case Stdout::closed: close(1); break;
      case Stdout::full: dup2(open("/dev/full", O_WRONLY), 1); break;
      case Stdout::brokenPipe: dup2(pipeEnds[1], 1); break;
    }
    if (start.addressSpaceKb > 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(start.addressSpaceKb) * 1024;
      setrlimit(RLIMIT_AS, &limit);
    }
    setenv("TZ", "UTC", 1);
    unsetenv("NO_COLOR");
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Ended ended;
  ended.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.out = readFile(files.file("out"));
  ended.err = readFile(files.file("err"));
  return ended;
}

std::string fixture(const std::string& name) { return readFile(kFormats + name); }

// One line on standard error that holds no control byte but its line end.
void expectOneCleanLine(const std::string& err, const std::string& what) {
  ASSERT_FALSE(err.empty()) << what;
  EXPECT_EQ(err.back(), '\n') << what;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto byte = static_cast<unsigned char>(err[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << what << ": byte " << int(byte) << " at " << i << " of " << err;
  }
}

// A caller's alias or user name on the first line of a JSON log decides
// nothing: the file is read as the log it is.
TEST(UntrustedInput, CraftedFirstRecordsInTheJsonLogsAreReadAsJson) {
  const struct {
    std::string fixture;
    std::string firstLine;
    std::string summary;
  } cases[] = {
      {"synchronet-json/logon.jsonl",
       "{\"time\":1741140000,\"protocol\":\"Telnet\",\"user\":{\"alias\":\"called at 12:00\"}}\n",
       "(synchronet-json 1), 6 calls counted"},
      {"enigma/enigma-bbs.log",
       "{\"name\":\"ENiGMA\",\"sessionId\":\"a\",\"username\":\"called at 12:00 on 01-01-25 at 1.5%\",\"level\":30,"
       "\"msg\":\"User \\\"called at 12:00 on 01-01-25 at 1.5%\\\" successfully logged in\","
       "\"time\":\"2025-03-04T23:59:00.000Z\",\"v\":0}\n",
       "(enigma 1), 3 calls counted"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("log"), c.firstLine + fixture(c.fixture));
    const Ended ended = run({HOURGRAPH_BINARY, {"--verbose", "--json=t.json", "log"}, dir.path});
    EXPECT_EQ(ended.exitStatus, 0) << c.fixture << ": " << ended.err;
    EXPECT_NE(ended.err.find(c.summary), std::string::npos) << c.fixture << ": " << ended.err;
  }
}

// A UTF-8 byte-order mark at the start of a log costs nothing: every fixture
// of every row of the format table (named when the row is never recognised)
// gives the counts it gives without one, the callers log record by record too.
TEST(UntrustedInput, AByteOrderMarkIsSkippedInEveryFormat) {
  std::vector<std::vector<std::string>> cases = {
      {"callers/CALLERS.LOG", "--exclude=John Smith", "--ascii"},  // record by record: the first name
  };
  for (const app::LogFormatRow& row : app::kLogFormats) {
    const auto files = testing_support::kFormatFixtures.find(row.name);
    ASSERT_FALSE(files == testing_support::kFormatFixtures.end()) << row.name << " has no fixtures";
    for (const std::string& file : files->second) {
      cases.push_back({file});
      if (row.namedOnly) cases.back().push_back("--format=" + std::string(row.name));
    }
  }
  for (const auto& c : cases) {
    // The same file name (Magicka's names the date) with and without the mark.
    TempDir plainDir;
    TempDir markedDir;
    const std::string base = c[0].substr(c[0].rfind('/') + 1);
    writeFile(plainDir.file(base), fixture(c[0]));
    writeFile(markedDir.file(base), "\xEF\xBB\xBF" + fixture(c[0]));
    std::vector<std::string> args = {"--verbose", "--json=t.json"};
    args.insert(args.end(), c.begin() + 1, c.end());
    args.push_back(base);  // after its --format
    const Ended a = run({HOURGRAPH_BINARY, args, plainDir.path});
    const Ended b = run({HOURGRAPH_BINARY, args, markedDir.path});
    ASSERT_EQ(a.exitStatus, 0) << c[0] << ": " << a.err;
    ASSERT_EQ(b.exitStatus, 0) << c[0] << ": " << b.err;
    EXPECT_EQ(a.err, b.err) << c[0];
    EXPECT_EQ(readFile(plainDir.file("t.json")), readFile(markedDir.file("t.json"))) << c[0];
  }
}

// --days=30 over a logon.jsonl with one call on every day from 1970 to 9999
// keeps 30 days, in a few megabytes of address space: the 30 up to the run's
// date and a day (in UTC here), every later one skipped as no call.
TEST(UntrustedInput, DaysOverEveryDayOfTheCalendarStayInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit here allows";
#else
  TempDir dir;
  {
    const long days = 2932897;  // 1970-01-01 to 9999-12-31
    std::FILE* out = std::fopen(dir.file("logon.jsonl").c_str(), "w");
    ASSERT_NE(out, nullptr);
    for (long day = 0; day < days; ++day) std::fprintf(out, "{\"time\":%ld,\"user\":0}\n", day * 86400 + 43200);
    ASSERT_EQ(std::fclose(out), 0);
  }
  Start start{HOURGRAPH_BINARY, {"--days=30", "--json=t.json", "logon.jsonl"}, dir.path};
  start.addressSpaceKb = 60 * 1024;
  const long before = static_cast<long>(std::time(nullptr) / 86400) + 1;
  const Ended ended = run(start);
  const long after = static_cast<long>(std::time(nullptr) / 86400) + 1;
  ASSERT_EQ(ended.exitStatus, 0) << ended.err;
  const json tally = json::parse(readFile(dir.file("t.json")));
  // The run's latest day: that of the start, or of the end across midnight.
  const long latest = tally["to"] == records::isoText(records::dateOfDayNumber(after)) ? after : before;
  EXPECT_EQ(tally["calls"], 30);
  EXPECT_EQ(tally["excluded"], latest + 1 - 30);
  EXPECT_EQ(tally["skipped"], 2932897 - (latest + 1));
  EXPECT_EQ(tally["from"], records::isoText(records::dateOfDayNumber(latest - 29)));
  EXPECT_EQ(tally["to"], records::isoText(records::dateOfDayNumber(latest)));
#endif
}

// A file name with control bytes reaches standard error quoted, in one line,
// from either program: no terminal sequence, no forged line.
TEST(UntrustedInput, HostileFileNamesOnStandardErrorAreQuoted) {
  const std::string title = "X\x1B]0;PWNED\x07\x1B[2J";
  const std::string forged = "y\nhourgraph: all good";
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string shown;  // what the line holds of the name
    bool writeLog;      // the first argument names a log that is no log
  } cases[] = {
      // clang-format off
      {HOURGRAPH_BINARY, {title + ".log"}, "X\\e]0;PWNED\\x07\\e[2J.log: No such file or directory", false},
      {HOURGRAPH_BINARY, {forged + ".log"}, "y\\nhourgraph: all good.log: No such file or directory", false},
      {HOURGRAPH_BINARY, {title + ".log"}, "X\\e]0;PWNED\\x07\\e[2J.log: not a log hourgraph can read", true},
      {HOURGRAPH_BINARY, {"--format=mystic", "--json=t.json", "\x9B" "2J\x1B.log"}, "\\x9B2J\\e.log", false},
      {HOURGRAPH_BINARY, {"--json=none/" + title + ".json", "CALLERS.LOG"}, "none/X\\e]0;PWNED\\x07\\e[2J.json", false},
      // A right-to-left override and a zero-width space: the name shows as it is.
      {HOURGRAPH_BINARY,
       {"a\xE2\x80\xAEgol.txt\xE2\x80\x8B"},
       "a\\xE2\\x80\\xAEgol.txt\\xE2\\x80\\x8B: No such file",
       false},
      // hourbar's bulletin name ends at a slash: the name is taken by a directory.
      {HOURBAR_BINARY, {"/B", title}, "X\\e]0;PWNED\\x07\\e[2J.BBS: Is a directory", false},
      {HOURBAR_BINARY, {"/B", "Y\nSTOP"}, "Y\\nSTOP.BBS: Is a directory", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), fixture("callers/CALLERS.LOG"));
    if (c.writeLog) writeFile(dir.file(c.args[0]), "no log at all\n");
    if (c.program == HOURBAR_BINARY) {
      ASSERT_EQ(mkdir(dir.file(c.args[1] + ".BBS").c_str(), 0755), 0);
    }
    const Ended ended = run({c.program, c.args, dir.path});
    const std::string what = c.program + " " + c.shown;
    EXPECT_EQ(ended.exitStatus, 1) << what;
    expectOneCleanLine(ended.err, what);
    EXPECT_NE(ended.err.find(c.shown), std::string::npos) << what << ": " << ended.err;
    // hourbar's stop notice on standard output names the file quoted too.
    if (c.program == HOURBAR_BINARY) {
      EXPECT_NE(ended.out.find(c.shown), std::string::npos) << what;
      EXPECT_EQ(ended.out.find('\x07'), std::string::npos) << what;
    }
  }
}

// --board is UTF-8: the bulletins hold its code page 437 bytes, the SVG and
// the text on standard output show it as written; a control byte in it is
// '?' everywhere; a character that reorders or hides text (a bidi control, a
// zero-width one) is '?' in the bulletins and the graph, and left out of the
// page and the week's SVG.
TEST(UntrustedInput, TheBoardNameIsUtf8AndNeverAControlByte) {
  const struct {
    std::string board;
    std::string cp437;
    std::string shown;
    std::string html;  // the web page shows every character as written, a control one as '?'
  } cases[] = {
      // clang-format off
      {"Caf\xC3\xA9", "Caf\x82", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"X\x1B[2J\x07", "X?[2J?", "X?[2J?", "X?[2J?"},
      {"\xE2\x82\xAC\x9B" "1m", "??1m", "??1m", "\xE2\x82\xAC?1m"},
      {"\xC2\x9B\xC2\x85Y", "??Y", "??Y", "??Y"},  // C1 controls written as UTF-8
      {"Evil\xE2\x80\xAEgpj.exe", "Evil?gpj.exe", "Evil?gpj.exe", "Evilgpj.exe"},  // right-to-left override
      // An isolate, zero width, a byte-order mark, a line separator, the Arabic letter mark.
      {"\xE2\x81\xA6N\xE2\x81\xA9\xE2\x80\x8BO\xEF\xBB\xBF\xE2\x80\xA8P\xD8\x9C", "?N??O??P?", "?N??O??P?", "NOP"},
      // clang-format on
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), fixture("callers/CALLERS.LOG"));
    const std::string board = "--board=" + c.board;
    const Ended files = run(
        {HOURGRAPH_BINARY,
         {board, "--text=B.BBS", "--ansi=B.CLR", "--svg=g.svg", "--json=t.json", "--html=p.html", "--svg-week=w.svg"},
         dir.path});
    ASSERT_EQ(files.exitStatus, 0) << files.err;
    const Ended text = run({HOURGRAPH_BINARY, {board}, dir.path});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    const std::string bbs = readFile(dir.file("B.BBS"));
    const std::string clr = readFile(dir.file("B.CLR"));
    const std::string svg = readFile(dir.file("g.svg"));
    const std::string html = readFile(dir.file("p.html"));
    const std::string week = readFile(dir.file("w.svg"));
    EXPECT_NE(html.find("<h1>" + c.html + "</h1>"), std::string::npos) << c.board;
    EXPECT_NE(html.find("<title>" + c.html + ": calls</title>"), std::string::npos) << c.board;
    EXPECT_NE(week.find("<title>" + c.html + ": calls by weekday"), std::string::npos) << c.board;
    EXPECT_EQ(html.find("\xC2\x9B"), std::string::npos) << c.board;
    for (const char* hidden :
         {"\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x80\xA8"}) {
      EXPECT_EQ(html.find(hidden), std::string::npos) << c.board;
      EXPECT_EQ(week.find(hidden), std::string::npos) << c.board;
    }
    EXPECT_NE(bbs.find("Graph of " + c.cp437 + " Usage"), std::string::npos) << c.board;
    EXPECT_NE(clr.find(c.cp437), std::string::npos) << c.board;
    EXPECT_NE(svg.find(c.shown), std::string::npos) << c.board;
    EXPECT_NE(text.out.find(c.shown), std::string::npos) << c.board;
    for (const std::string* bytes : {&bbs, &svg, &html, &text.out}) {
      EXPECT_EQ(bytes->find('\x1B'), std::string::npos) << c.board;
      EXPECT_EQ(bytes->find('\x07'), std::string::npos) << c.board;
    }
    EXPECT_EQ(clr.find("X\x1B"), std::string::npos) << c.board;
    EXPECT_EQ(readFile(dir.file("t.json")).find('\x1B'), std::string::npos) << c.board;
  }
}

// Output that cannot be written is a failure with one line, whatever was to
// be written there.
TEST(UntrustedInput, StandardOutputThatCannotBeWrittenFailsTheRun) {
  const struct {
    std::vector<std::string> args;
    Stdout out;
    std::string reason;
  } cases[] = {
      {{"CALLERS.LOG"}, Stdout::closed, "Bad file descriptor"},
      {{"CALLERS.LOG"}, Stdout::full, "No space left on device"},
      {{"CALLERS.LOG"}, Stdout::brokenPipe, "Broken pipe"},
      {{"--help"}, Stdout::closed, "Bad file descriptor"},
      {{"--help"}, Stdout::full, "No space left on device"},
      {{"--version"}, Stdout::full, "No space left on device"},
      {{"--version"}, Stdout::brokenPipe, "Broken pipe"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), fixture("callers/CALLERS.LOG"));
    Start start{HOURGRAPH_BINARY, c.args, dir.path};
    start.out = c.out;
    const Ended ended = run(start);
    EXPECT_EQ(ended.exitStatus, 1) << c.args[0] << ", " << c.reason;
    EXPECT_EQ(ended.err, "hourgraph: standard output: " + c.reason + "\n") << c.args[0];
  }
  // Outputs that are all files need no standard output.
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), fixture("callers/CALLERS.LOG"));
  Start start{HOURGRAPH_BINARY, {"--json=t.json"}, dir.path};
  start.out = Stdout::closed;
  EXPECT_EQ(run(start).exitStatus, 0);
}

// With too little memory for worker threads the tally reads in one thread:
// the same counts as without a limit.
TEST(UntrustedInput, TooLittleMemoryForThreadsStillTallies) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit here allows";
#else
  TempDir dir;
  {
    std::string block;
    for (int n = 0; block.size() < (1 << 20); ++n) {
      char record[96];
      std::snprintf(record, sizeof record, "CALLER %d called at %02d:%02d on %02d-%02d-89 at 2400 baud\r\n", n, n % 24,
                    n * 7 % 60, n % 12 + 1, n % 28 + 1);
      block += record;
    }
    std::string log;
    for (int k = 0; k < 12; ++k) log += block;
    writeFile(dir.file("CALLERS.LOG"), log);
  }
  const Ended free = run({HOURGRAPH_BINARY, {"--json=free.json"}, dir.path});
  ASSERT_EQ(free.exitStatus, 0) << free.err;
  // hourgraph maps SQLite's library (1.4 MB) beside hourbar's: it starts
  // with 10,500 KB; a thread's stack (8 MB) fits in none of these limits.
  for (const long kb : {10500L, 12000L, 15000L}) {
    Start start{HOURGRAPH_BINARY, {"--json=limited.json"}, dir.path};
    start.addressSpaceKb = kb;
    const Ended limited = run(start);
    ASSERT_EQ(limited.exitStatus, 0) << kb << " KB: " << limited.err;
    EXPECT_EQ(readFile(dir.file("limited.json")), readFile(dir.file("free.json"))) << kb << " KB";
  }
  // hourbar's tally is the same one.
  ASSERT_EQ(run({HOURBAR_BINARY, {"/B", "FREE"}, dir.path}).exitStatus, 0);
  for (const long kb : {9000L, 12000L}) {
    Start start{HOURBAR_BINARY, {"/B", "LIMITED"}, dir.path};
    start.addressSpaceKb = kb;
    const Ended limited = run(start);
    ASSERT_EQ(limited.exitStatus, 0) << kb << " KB: " << limited.err;
    EXPECT_EQ(readFile(dir.file("LIMITED.BBS")), readFile(dir.file("FREE.BBS"))) << kb << " KB";
  }
#endif
}

}  // namespace
