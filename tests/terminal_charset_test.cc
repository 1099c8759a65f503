// The glyphs each terminal gets, run by run on a pseudo-terminal: UTF-8 in a
// UTF-8 locale, code page 437 bytes for a PC-ANSI TERM, the graph's ASCII
// forms in the C locale; no escape sequence for a dumb terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/charset.h"
#include "console/cp437.h"
#include "graph/layout.h"
#include "testing/ansi_emulator.h"
#include "tests/call_fixtures.h"
#include "tests/process.h"

namespace {

using testing_support::RunRequest;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kLog =
    "SYSOP called at 00:10 on 01-01-89 at 2400 baud\r\n"
    "ANN called at 08:40 on 01-02-89 at 1200 baud\r\n"
    "BOB called at 23:59 on 01-03-89 at 300 baud\r\n"
    "BOB called at 23:31 on 01-03-89 at 9600 baud\r\n";

const std::string kBlockUtf8 = "\xE2\x96\x88";

bool onlyAscii(const std::string& bytes) {
  for (const unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

// Code page 437 bytes above 127 as their UTF-8 glyphs, the rest unchanged.
std::string pcBytesAsUtf8(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x80)
      out += console::cp437Glyph(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// The text the terminal shows at the end, row by row, after `bytes`.
std::vector<std::string> shownRows(std::string bytes) {
  std::erase(bytes, '\x18');  // the restore's CAN ends nothing here
  testing_support::AnsiEmulator terminal = testing_support::emulatorOf(25, 80);
  EXPECT_EQ(testing_support::playFrame(bytes, terminal, 25, 80), "");
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) row += terminal.at(r, c).glyph;
    rows.push_back(row);
  }
  return rows;
}

RunResult onTerminal(const char* binary, const std::string& directory, std::vector<std::string> args,
                     std::vector<std::string> environment) {
  return testing_support::runOnTerminal(RunRequest{binary, std::move(args), directory, "", std::move(environment)});
}

TEST(TerminalCharset, HourbarScreenInTheGlyphsOfEachLocaleAndTerm) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  const RunResult utf8 = onTerminal(HOURBAR_BINARY, dir.path, {"/S", "/P"}, {"LC_ALL=C.UTF-8"});
  const RunResult c = onTerminal(HOURBAR_BINARY, dir.path, {"/S", "/P"}, {"LC_ALL=C"});
  const RunResult pc = onTerminal(HOURBAR_BINARY, dir.path, {"/S", "/P"}, {"LC_ALL=C.UTF-8", "TERM=syncterm"});
  const RunResult asciiGraph = onTerminal(HOURBAR_BINARY, dir.path, {"/S"}, {"LC_ALL=C.UTF-8"});
  for (const RunResult* run : {&utf8, &c, &pc, &asciiGraph}) EXPECT_EQ(run->exitStatus, 0) << run->out;

  // UTF-8: the PC's glyphs, never a raw code page 437 byte.
  EXPECT_NE(utf8.out.find(kBlockUtf8), std::string::npos);
  EXPECT_EQ(utf8.out.find('\xDB'), std::string::npos);
  const std::vector<std::string> utf8Rows = shownRows(utf8.out);
  // The C locale: the graph as it is drawn without /P.
  EXPECT_TRUE(onlyAscii(c.out)) << c.out;
  EXPECT_EQ(shownRows(c.out), shownRows(asciiGraph.out));
  // A PC-ANSI terminal: the code page 437 bytes themselves.
  EXPECT_NE(pc.out.find('\xDB'), std::string::npos);
  EXPECT_EQ(pc.out.find(kBlockUtf8), std::string::npos);
  EXPECT_EQ(shownRows(pcBytesAsUtf8(pc.out)), utf8Rows);
}

TEST(TerminalCharset, HourbarOnADumbTerminalWritesPlainLinesInItsGlyphs) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  for (const char* term : {"TERM=dumb", "TERM=", "TERM"}) {
    const RunResult utf8 = onTerminal(HOURBAR_BINARY, dir.path, {"/S", "/P"}, {"LC_ALL=C.UTF-8", term});
    const RunResult c = onTerminal(HOURBAR_BINARY, dir.path, {"/S", "/P"}, {"LC_ALL=C", term});
    EXPECT_EQ(utf8.exitStatus, 0);
    EXPECT_EQ(utf8.out.find('\x1b'), std::string::npos) << term;
    EXPECT_NE(utf8.out.find(kBlockUtf8), std::string::npos) << term;
    EXPECT_EQ(utf8.out.find('\xDB'), std::string::npos) << term;
    EXPECT_EQ(utf8.out.find('\xC9'), std::string::npos) << term;  // the panel's corner
    EXPECT_EQ(c.out.find('\x1b'), std::string::npos) << term;
    EXPECT_TRUE(onlyAscii(c.out)) << term << ": " << c.out;
    EXPECT_NE(c.out.find("! #"), std::string::npos) << term;  // the axis and a bar
  }
}

TEST(TerminalCharset, HourgraphOnATerminalInTheGlyphsOfEachLocaleAndTerm) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  const RunResult utf8 = onTerminal(HOURGRAPH_BINARY, dir.path, {}, {"LC_ALL=C.UTF-8"});
  // Without colours: with --ascii every '#' of the text is coloured as a bar.
  const RunResult c = onTerminal(HOURGRAPH_BINARY, dir.path, {"--no-colour"}, {"LC_ALL=C"});
  const RunResult asciiGraph = onTerminal(HOURGRAPH_BINARY, dir.path, {"--ascii", "--no-colour"}, {"LC_ALL=C.UTF-8"});
  const RunResult pc = onTerminal(HOURGRAPH_BINARY, dir.path, {}, {"LC_ALL=C.UTF-8", "TERM=pcansi"});
  const RunResult pcLocale = onTerminal(HOURGRAPH_BINARY, dir.path, {}, {"LC_ALL=C", "TERM=ansi-bbs"});
  for (const RunResult* run : {&utf8, &c, &asciiGraph, &pc, &pcLocale}) EXPECT_EQ(run->exitStatus, 0) << run->out;
  EXPECT_NE(utf8.out.find(kBlockUtf8), std::string::npos);
  EXPECT_TRUE(onlyAscii(c.out));
  EXPECT_EQ(c.out, asciiGraph.out);
  EXPECT_NE(pc.out.find('\xDB'), std::string::npos);
  EXPECT_EQ(pcBytesAsUtf8(pc.out), utf8.out);
  EXPECT_EQ(pcLocale.out, pc.out);
}

TEST(TerminalCharset, HourgraphSendsNoEscapeSequenceToADumbTerminal) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  const RunResult plain = onTerminal(HOURGRAPH_BINARY, dir.path, {"--no-colour"}, {});
  for (const char* term : {"TERM=dumb", "TERM=", "TERM"}) {
    const RunResult run = onTerminal(HOURGRAPH_BINARY, dir.path, {}, {term});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << term << ": " << run.out;
    EXPECT_EQ(run.out, plain.out) << term;
  }
}

TEST(TerminalCharset, AsciiFormsOfThePcGraphAreTheGraphWithoutPcGraphics) {
  graph::GraphSettings pcGraphics;
  pcGraphics.pcGraphics = true;
  pcGraphics.boardName = " WAYPOINT ";
  graph::GraphSettings ascii = pcGraphics;
  ascii.pcGraphics = false;
  const graph::GraphLines pc = graph::layoutGraph(testing_support::oneCallTally(), pcGraphics);
  const graph::GraphLines plain = graph::layoutGraph(testing_support::oneCallTally(), ascii);
  ASSERT_EQ(pc.body.size(), plain.body.size());
  for (std::size_t i = 0; i < pc.body.size(); ++i)
    EXPECT_EQ(console::textIn(console::Charset::ascii, pc.body[i]), plain.body[i]) << i;
}

}  // namespace
