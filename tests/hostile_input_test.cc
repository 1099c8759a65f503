// Damaged and hostile callers logs through the built tool, and the replay of
// the fuzzers' saved inputs through the fuzzers' own checks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/checks.h"
#include "tests/process.h"
#include "tests/terminal_session.h"

namespace {

using testing_support::readFile;
using testing_support::runHourbar;
using testing_support::RunRequest;
using testing_support::stopLine;
using testing_support::TempDir;
using testing_support::writeFile;

// Bytes below 32, 127 and the C1 controls 128-159 other than CR LF pairs
// and, when `escapes` is set, the ESC that starts one of the colour
// bulletin's three prefixes; "" when there is none.
std::string strayControlByte(const std::string& bytes, bool escapes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && !(c >= 127 && c <= 159)) continue;
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == 27 && escapes) {
      const std::string_view rest = std::string_view(bytes).substr(i);
      if (rest.starts_with("\x1B[37;44;1m") || rest.starts_with("\x1B[33;44;1m") || rest.starts_with("\x1B[37;44;0m"))
        continue;
    }
    return "byte " + std::to_string(c) + " at offset " + std::to_string(i);
  }
  return {};
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

struct Bulletins {
  testing_support::RunResult result;
  std::string plain;
  std::string colour;
};

Bulletins runOnLog(const std::string& log, std::vector<std::string> args = {"/B", "BULLET1", "/C"}) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), log);
  RunRequest request;
  request.args = std::move(args);
  request.directory = dir.path;
  Bulletins out;
  out.result = runHourbar(request);
  out.plain = readFile(dir.file("BULLET1.BBS"));
  out.colour = readFile(dir.file("BULLET1.CLR"));
  return out;
}

// A caller chooses his own name, and the board writes it into the log in
// front of its own "called at ": the name can hold a second "called at "
// with escape sequences, BEL and bytes 128-255 standing where the fields are
// taken from.
TEST(HostileInput, CallerNameWithControlBytesNeverReachesOutputAsControls) {
  const std::string log =
      // The fields of the first record are all escape sequences and BEL.
      "EVIL called at \x1B]0;owned\x07\x1B[2J\x1B[5m\x07\x9B\xFF\x1B[31m\x1B[0m\x07 called at 12:00 "
      "on 01-02-89 at 2400 baud\r\n"
      // Bytes 128-255 and C0 controls in the date, DEL in the speed.
      "\x9B\xFF called at 14:40 on \x9B\x80\xFF\x01\x7F\x90\x1B\x9C at 24\x7F"
      "0 baud\r\n"
      // A clean time and speed, the date field full of controls.
      "EVIL called at 13:00 on \x1B[2J\x07\x1B[\x08 at 2400 baud\r\n"
      // A C1 CSI as UTF-8 (C2 9B): red text on a terminal that honours it.
      "EVIL called at 13:10 on \xC2\x9B"
      "31m-89 at 2400 baud\r\n";
  const Bulletins run = runOnLog(log, {"/B", "BULLET1", "/C", "/P", "/N", "Evil board"});
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
  EXPECT_EQ(strayControlByte(run.result.out, false), "") << "stdout: " << run.result.out;
  EXPECT_EQ(strayControlByte(run.plain, false), "") << ".BBS";
  EXPECT_EQ(strayControlByte(run.colour, true), "") << ".CLR";
  // All four were counted (only the last two at a known speed), their dates'
  // control bytes as '?'.
  EXPECT_NE(run.plain.find("For Period from ??[2J?[5 to \xC2?31m-89 - Representing 2 Calls\r\n"), std::string::npos)
      << run.plain;
  EXPECT_NE(run.result.out.find("Processing records for ??\xFF?????\r\n"), std::string::npos) << run.result.out;
}

TEST(HostileInput, ControlBytesInTheDateOnScreenModeStdout) {
  const Bulletins run = runOnLog("X called at 10:00 on \x1B[2J\x07\x1B[\x08 at 2400\r\n", {"/S"});
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
  EXPECT_EQ(strayControlByte(run.result.out, false), "") << "stdout: " << run.result.out;
  EXPECT_NE(run.result.out.find("Processing records for ?[2J??[?\r\n"), std::string::npos) << run.result.out;
}

// Each damaged record stands before, between and after two good ones; its
// bulletin must be the one of the log with the equivalent record (or none).
TEST(HostileInput, OddFieldValuesCountAsTheirEquivalents) {
  const std::string good1 = "JOHN called at 14:10 on 01-02-89 at 2400 baud\r\n";
  const std::string good2 = "MARY called at 15:50 on 01-05-89 at 9600 baud\r\n";
  struct Case {
    const char* what;
    std::string record;      // the damaged record
    std::string equivalent;  // what it must count as; "" when it is skipped
    int knownSpeedCalls;     // the total of the speed counters then
  } cases[] = {
      {"hour 24", "H24 called at 24:00 on 09-09-99 at 2400 baud\r\n", "", 2},
      {"hour 99", "H99 called at 99:10 on 09-09-99 at 2400 baud\r\n", "", 2},
      {"hour -1", "HNEG called at -1:10 on 09-09-99 at 2400 baud\r\n", "", 2},
      {"minute 75", "M75 called at 12:75 on 09-09-99 at 2400 baud\r\n",
       "M75 called at 12:45 on 09-09-99 at 2400 baud\r\n", 5},
      {"speed 0", "S0 called at 12:10 on 09-09-99 at 0 baud\r\n", "S0 called at 12:10 on 09-09-99 at 14400 baud\r\n",
       2},
      {"speed 38400", "S38 called at 12:10 on 09-09-99 at 38400 baud\r\n",
       "S38 called at 12:10 on 09-09-99 at 14400 baud\r\n", 2},
      {"speed TELNET", "STEL called at 12:10 on 09-09-99 at TELNET\r\n",
       "STEL called at 12:10 on 09-09-99 at 14400\r\n", 2},
  };
  for (const Case& c : cases) {
    const Bulletins hostile = runOnLog(c.record + good1 + c.record + good2 + c.record);
    const Bulletins clean = runOnLog(c.equivalent + good1 + c.equivalent + good2 + c.equivalent);
    ASSERT_EQ(hostile.result.exitStatus, 0) << c.what << ": " << hostile.result.out;
    ASSERT_EQ(clean.result.exitStatus, 0) << c.what << ": " << clean.result.out;
    EXPECT_EQ(hostile.plain, clean.plain) << c.what;
    EXPECT_EQ(hostile.colour, clean.colour) << c.what;
    EXPECT_NE(hostile.plain.find(" - Representing " + std::to_string(c.knownSpeedCalls) + " Calls"), std::string::npos)
        << c.what << "\n"
        << hostile.plain;
    if (c.equivalent.empty()) {
      // Skipped entirely: no date either.
      EXPECT_NE(hostile.plain.find("For Period from 01-02-89 to 01-05-89 "), std::string::npos) << c.what << "\n"
                                                                                                << hostile.plain;
    }
  }
}

TEST(HostileInput, LongestLineIsReadAndOneMoreFails) {
  const std::string record = "A called at 12:00 on 01-01-89 at 2400 ";
  struct Case {
    std::size_t length;  // of the record line, without its line end
    std::string lineEnd;
  } cases[] = {{32767, "\r\n"}, {32767, "\n"}, {32767, ""}, {32768, "\r\n"}, {32768, ""}};
  for (const Case& c : cases) {
    std::string line = record + std::string(c.length - record.size(), 'x');
    // NUL bytes are dropped before the line is measured.
    line.insert(20, std::string(100, '\0'));
    const Bulletins run = runOnLog("first line\r\n" + line + c.lineEnd, {"/B", "BULLET1"});
    const std::string what = "length " + std::to_string(c.length) + ", line end " + std::to_string(c.lineEnd.size());
    if (c.length <= 32767) {
      EXPECT_EQ(run.result.exitStatus, 0) << what << ": " << run.result.out;
      EXPECT_EQ(linesOf(run.plain).size(), 22u) << what;
    } else {
      EXPECT_TRUE(run.result.out.ends_with("\r\nCALLERS.LOG line 2 is longer than 32767 characters\r\n\r\n\r\n" +
                                           stopLine("0007:0005")))
          << what << ": " << run.result.out;
      EXPECT_EQ(run.result.exitStatus, 1) << what;
      EXPECT_EQ(run.plain, "") << what;
    }
  }
}

// A file of holes reads as NUL bytes without taking disk space.
void makeSparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

TEST(HostileInput, LogOfOnlyNulBytesHasNoCalls) {
  TempDir dir;
  makeSparse(dir.file("CALLERS.LOG"), 16 << 20);
  RunRequest request;
  request.args = {"/B", "BULLET1"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  EXPECT_TRUE(result.out.ends_with("\r\nNo calls found in CALLERS.LOG\r\n\r\n\r\n" + stopLine("0008:000B")))
      << result.out;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(testing_support::listDirectory(dir.path), std::vector<std::string>{"CALLERS.LOG"});
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryBoundKb = 256 * 1024;  // the sanitizer's shadow memory and quarantine
#else
constexpr long kMemoryBoundKb = 64 * 1024;
#endif

// A gigabyte without a line end: a block of letters at the start of every
// megabyte, holes (NUL bytes, dropped) between them, so the file takes 4 MB
// of disk. The reader must give up on the first line, in constant memory.
TEST(HostileInput, GigabyteWithoutLineEndFailsInConstantMemory) {
  TempDir dir;
  const std::string path = dir.file("CALLERS.LOG");
  makeSparse(path, off_t{1} << 30);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'A');
  for (off_t at = 0; at < (off_t{1} << 30); at += 1 << 20)
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), at), static_cast<ssize_t>(block.size()));
  close(fd);

  RunRequest request;
  request.args = {"/B", "BULLET1"};
  request.directory = dir.path;
  auto started = testing_support::startHourbar(request);
  const auto result = testing_support::finishHourbar(started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.out.ends_with("\r\nCALLERS.LOG line 1 is longer than 32767 characters\r\n\r\n\r\n" +
                                   stopLine("0007:0005")))
      << result.out;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_LT(result.maxRssKb, kMemoryBoundKb) << "peak memory in kB";
  EXPECT_EQ(testing_support::listDirectory(dir.path), std::vector<std::string>{"CALLERS.LOG"});
}

// A tmux format (e.g. "#{pane_title}") of the session's pane.
std::string paneFormat(const testing_support::TerminalSession& session, const std::string& format) {
  using testing_support::shellQuote;
  const std::string command = "tmux -L " + shellQuote(session.socket) + " display -p -t " +
                              shellQuote(session.sessionName) + " " + shellQuote(format);
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// On a terminal the date is shown in the progress line: its control bytes
// (C0 and C1) as '?', bytes 160-255 as their PC glyphs, and nothing of the name at all. A
// title sequence, a bell or a clear screen that got through would show in
// the pane.
TEST(HostileInput, ControlBytesFromTheLogNeverReachTheTerminal) {
  if (!testing_support::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it";
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"),
            "EVIL\x1B]0;owned\x07 called at \x1B]0;owned\x07\x1B[2J\x1B[5m\x07\x9B\xFF\x1B[31m\x07\r\n"
            "EVIL called at 13:00 on \x1B[2J\x07\x1B[\x08 at 2400 baud\r\n"
            "\x9B\xFF called at 14:40 on \x9B\x80\xFF\x01\x7F\x90\x1B\x9C at 2400 baud\r\n");
  testing_support::TerminalSession session;
  testing_support::startSession(session, dir.path, testing_support::shellQuote(HOURBAR_BINARY) + " /B BULLET1");
  ASSERT_EQ(session.error, "");
  ASSERT_EQ(testing_support::waitForExit(session), 0);
  const auto rows = testing_support::captureText(session);
  // 0x9B 0x80 0xFF 0x01 0x7F 0x90 0x1B 0x9C: all controls but 0xFF, a no-break space in CP437.
  EXPECT_NE(rows[12].find("Processing records for ??\u00A0?????"), std::string::npos) << rows[12];
  std::string screen;
  for (const auto& row : rows) screen += row + "\n";
  EXPECT_NE(rows[2].find("BLUEMOON Hour Call Graph Utility"), std::string::npos) << "the title panel was cleared:\n"
                                                                                 << screen;
  EXPECT_NE(paneFormat(session, "#{pane_title}"), "owned");
  EXPECT_EQ(paneFormat(session, "#{window_bell_flag}"), "0");
  for (const auto& row : rows) EXPECT_EQ(row.find("owned"), std::string::npos) << row;
}

// Every input the fuzzers were seeded with or found a fault with is run
// through the fuzzers' own property checks.
TEST(FuzzInputs, SeedsAndRegressionsKeepTheirProperties) {
  namespace fs = std::filesystem;
  const fs::path source = HOURBAR_SOURCE_DIR;
  int replayed = 0;
  for (const fs::path& root : {source / "fuzz" / "corpus", source / "tests" / "regressions"}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& targetDir : fs::directory_iterator(root)) {
      if (!targetDir.is_directory()) continue;
      const std::string target = targetDir.path().filename().string();
      for (const auto& entry : fs::directory_iterator(targetDir.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string input = readFile(entry.path().string());
        std::string broken;
        if (target == "tally") {
          broken = fuzz::checkTally(input);
        } else if (target == "records") {
          broken = fuzz::checkRecords(input);
        } else if (target == "numeric_value") {
          broken = fuzz::checkNumericValue(input);
        } else if (target == "options") {
          broken = fuzz::checkOptions(input);
        } else if (target == "render") {
          broken = fuzz::checkRender(input);
        } else if (target == "log_readers") {
          broken = fuzz::checkLogReaders(input);
        } else if (target == "json_line") {
          broken = fuzz::checkJsonLine(input);
        } else if (target == "week") {
          broken = fuzz::checkWeek(input);
        } else if (target == "graph") {
          TempDir dir;
          broken = fuzz::checkGraph(input, dir.path);
        } else {
          ADD_FAILURE() << "inputs for an unknown target: " << targetDir.path();
          break;
        }
        EXPECT_EQ(broken, "") << "input: " << entry.path();
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
