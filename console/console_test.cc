/*
 * Checks where console texts end up: on standard output, on the screen model, or on both. The
 * StdoutEcho tests put a pipe in place of standard output, run console operations, then compare
 * the bytes read back and the model's rows. Echoed bytes are buffered, so they must be flushed
 * before the pipe is read. The ModelConsole tests use a default-constructed Console, where bytes
 * for standard output are fed through the screen instead.
 */
#include "console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "base/trim.h"

namespace console {
namespace {

// A console whose standard output is the write end of a pipe.
struct PipedConsole {
  Console console;
  int readEnd = -1;
  // If pipe fails, readEnd stays -1 and the echo gets no descriptor; the tests assert on readEnd
  // before they go on.
  PipedConsole() {
    int fds[2];
    if (pipe(fds) != 0) return;
    readEnd = fds[0];
    console.echo.fd = fds[1];
    // The write end stays open while out() reads, so a blocking read would wait forever once the
    // pipe is empty; this way it returns -1 and the loop ends.
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
  }
  // Closes only ends that are not negative: a test that closes one itself must set it to -1, or it
  // would be closed twice.
  ~PipedConsole() {
    if (readEnd >= 0) close(readEnd);
    if (console.echo.fd >= 0) close(console.echo.fd);
  }
  // Everything written to standard output so far.
  std::string out() {
    // Pushes the buffered echo into the pipe first; without it the last texts could be missing
    // from the result.
    flush(console);
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(readEnd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
};

std::string trimmedRow(const Screen& screen, int row) { return std::string(base::trimRight(rowText(screen, row))); }

// From column 78 there are 80 + 1 - 78 = 3 columns left: "ABC" fits and is echoed as it is, while
// "ABCD" moves to the next row and its echo starts with CR LF. The echo must be worked out before
// the screen prints, since it depends on the column the cursor has before the text.
TEST(StdoutEcho, WhatReachesStandardOutput) {
  struct Case {
    const char* name;
    std::function<void(Console&)> ops;
    std::string out;
    std::string row1;  // the screen's row 1 afterwards
    std::string row2;
  } cases[] = {
      // clang-format off
      {"print line", [](Console& c) { printLine(c, "abc"); }, "abc\r\n", "abc", ""},
      {"prints join", [](Console& c) { print(c, "ab"); print(c, "cd"); }, "abcd", "abcd", ""},
      {"print that starts with a line end",
       [](Console& c) { locate(c, 1, 78); print(c, "ABCD"); }, "\r\nABCD", "", "ABCD"},
      {"print line that fits exactly", [](Console& c) { locate(c, 1, 78); printLine(c, "ABC"); },
       "ABC\r\n", std::string(77, ' ') + "ABC", ""},
      {"print line past a deferred wrap",
       [](Console& c) { locate(c, 1, 78); print(c, "ABC"); printLine(c, "D"); }, "ABC\r\nD\r\n",
       std::string(77, ' ') + "ABC", "D"},
      {"empty print line", [](Console& c) { printLine(c, ""); }, "\r\n", "", ""},
      {"screen only", [](Console& c) { printLineOnScreen(c, "graph"); }, "", "graph", ""},
      {"echo only", [](Console& c) { echoLine(c, "x"); }, "x\r\n", "", ""},
      {"no text, no output",
       [](Console& c) { clear(c); setColour(c, 14, 1); locate(c, 13, 25, 0); print(c, ""); }, "", "", ""},
      {"bytes pass unchanged", [](Console& c) { printLine(c, std::string("\x1b\xC9\x00\x07", 4)); },
       std::string("\x1b\xC9\x00\x07\r\n", 6), std::string("\x1b\xC9\x00\x07", 4), ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    PipedConsole piped;
    ASSERT_GE(piped.readEnd, 0);
    c.ops(piped.console);
    EXPECT_EQ(piped.out(), c.out) << "case: " << c.name;
    EXPECT_EQ(trimmedRow(piped.console.screen, 1), c.row1) << "case: " << c.name;
    EXPECT_EQ(trimmedRow(piped.console.screen, 2), c.row2) << "case: " << c.name;
  }
}

TEST(StdoutEcho, StandardOutputBytesComeAfterThePendingEcho) {
  PipedConsole piped;
  ASSERT_GE(piped.readEnd, 0);
  printLine(piped.console, "CALLERS.LOG not found");
  // This flushes the pending echo before writing, which keeps the order of the lines. As the echo
  // has a descriptor, the screen is not fed, so "after" lands on row 2.
  writeStandardOutput(piped.console, "\r\n\r\nSTOP\r\n");
  printLine(piped.console, "after");
  EXPECT_EQ(piped.out(), "CALLERS.LOG not found\r\n\r\n\r\nSTOP\r\nafter\r\n");
  EXPECT_EQ(trimmedRow(piped.console.screen, 1), "CALLERS.LOG not found");
  EXPECT_EQ(trimmedRow(piped.console.screen, 2), "after") << "stdout bytes stay off the screen";
}

TEST(StdoutEcho, LongTextsAndManyLines) {
  PipedConsole piped;
  ASSERT_GE(piped.readEnd, 0);
  // Makes the read end blocking again, before the thread starts: otherwise the reader would stop
  // the first time it found the pipe empty.
  fcntl(piped.readEnd, F_SETFL, 0);
  std::string collected;
  // The pipe has to be drained while the main thread writes, or the echo would stall on a full
  // pipe. Only this thread touches `collected` until the join.
  std::thread reader([&piped, &collected] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(piped.readEnd, buffer, sizeof buffer)) > 0) collected.append(buffer, static_cast<std::size_t>(n));
  });
  std::string expected;
  const std::string big(70000, 'q');  // more than the echo buffer holds
  for (int i = 0; i < 2; ++i) {
    printLine(piped.console, big);
    expected += big + "\r\n";
  }
  for (int i = 0; i < 3000; ++i) {
    printLine(piped.console, "Processing records for 01-02-89");
    expected += "Processing records for 01-02-89\r\n";
  }
  closeConsole(piped.console);
  EXPECT_FALSE(piped.console.echo.broken);
  // Closing the write end gives the reader its end of file, so this must come before the join,
  // which would otherwise never return. closeConsole has flushed the echo but leaves the
  // descriptor open.
  close(piped.console.echo.fd);
  piped.console.echo.fd = -1;
  reader.join();
  EXPECT_EQ(collected.size(), expected.size());
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of about 239,000
  // bytes each.
  EXPECT_TRUE(collected == expected);
}

TEST(StdoutEcho, AReaderThatStopsNeverHangsTheRun) {
  struct Case {
    const char* name;
    bool closeReader;
    bool nonBlocking;
  } cases[] = {
      {"reader gone (broken pipe)", true, false},
      {"reader that takes nothing", false, false},
      {"reader that takes nothing, non-blocking pipe", false, true},
  };
  // By default SIGPIPE would end the test process on a write to a pipe without a reader; ignored,
  // it lets the write fail with an error the echo can handle.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    PipedConsole piped;
    ASSERT_GE(piped.readEnd, 0);
    piped.console.echo.stallTimeoutMs = 50;
    if (c.closeReader) {
      close(piped.readEnd);
      piped.readEnd = -1;
    }
    if (c.nonBlocking) fcntl(piped.console.echo.fd, F_SETFL, O_NONBLOCK);
    const std::string line(1000, 'x');
    // Up to 1000 lines of 1002 bytes, about a megabyte, are offered to fill the pipe; the count
    // ends the loop even if the echo never breaks.
    for (int i = 0; i < 1000 && !piped.console.echo.broken; ++i) printLine(piped.console, line);
    flush(piped.console);
    EXPECT_TRUE(piped.console.echo.broken) << "case: " << c.name;
    // From now on the echo is dropped; the screen goes on.
    printLine(piped.console, "still here");
    // Even with a broken echo the descriptor is still set, so these bytes are not fed to the
    // screen; if they were, "still here" would be scrolled out of row 23.
    writeStandardOutput(piped.console, "STOP\r\n");
    closeConsole(piped.console);
    EXPECT_EQ(trimmedRow(piped.console.screen, 23), "still here") << "case: " << c.name;
  }
  std::signal(SIGPIPE, previous);
}

TEST(ModelConsole, StandardOutputGoesThroughTheScreen) {
  // The stop notice after a missing log, on a console whose stdout is the
  // screen: report line on row 1, STOP line on row 4, prompt on row 6.
  Console console;
  clear(console);
  printLine(console, "CALLERS.LOG not found");
  // The report line leaves the cursor on row 2; the two line ends here take it to row 4, and the
  // one after the notice to row 5.
  writeStandardOutput(console, "\r\n\r\nSTOP in line No line number\r\n");
  writeStandardOutput(console, "\r\nHit any key to return to system");
  // Only openConsole sets keyInput, and it was not called here.
  EXPECT_FALSE(interactive(console));
  waitForKey(console);  // no terminal: returns at once
  writeStandardOutput(console, "\r\n");
  EXPECT_EQ(trimmedRow(console.screen, 1), "CALLERS.LOG not found");
  EXPECT_EQ(trimmedRow(console.screen, 2), "");
  EXPECT_EQ(trimmedRow(console.screen, 3), "");
  EXPECT_EQ(trimmedRow(console.screen, 4), "STOP in line No line number");
  EXPECT_EQ(trimmedRow(console.screen, 5), "");
  EXPECT_EQ(trimmedRow(console.screen, 6), "Hit any key to return to system");
  EXPECT_EQ(console.screen.row, 7);
  EXPECT_EQ(console.screen.column, 1);
}

// A lone CR only moves the cursor back, so in "abc\rX" the X overwrites the a and leaves column 2.
// In "abc\n\rX" the LF has already gone to row 2, column 1, and the CR changes nothing. The 81st
// character of the last case wraps to row 2.
TEST(ModelConsole, LoneCarriageReturnAndLineFeed) {
  struct Case {
    std::string bytes;
    std::string row1, row2;
    int row, column;
  } cases[] = {
      {"abc\rX", "Xbc", "", 1, 2},
      {"abc\nX", "abc", "X", 2, 2},
      {"abc\r\nX", "abc", "X", 2, 2},
      {"abc\n\rX", "abc", "X", 2, 2},
      {std::string(80, 'w') + "v", std::string(80, 'w'), "v", 2, 2},
  };
  for (const auto& c : cases) {
    Console console;
    writeStandardOutput(console, c.bytes);
    EXPECT_EQ(trimmedRow(console.screen, 1), c.row1) << "bytes: " << c.bytes;
    EXPECT_EQ(trimmedRow(console.screen, 2), c.row2) << "bytes: " << c.bytes;
    EXPECT_EQ(console.screen.row, c.row) << "bytes: " << c.bytes;
    EXPECT_EQ(console.screen.column, c.column) << "bytes: " << c.bytes;
  }
}

}  // namespace
}  // namespace console
