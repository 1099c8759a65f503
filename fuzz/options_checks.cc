// The command-line reader against a model of its rules.
#include "fuzz/checks.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/hourbar/options.h"
#include "base/failure.h"
#include "callers_log/callers_log_reader.h"
#include "callers_log/numeric_value.h"
#include "callers_log/tally_testing.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/frame.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "graph/bulletin.h"
#include "graph/layout.h"
#include "records/call_date.h"
#include "records/call_tally.h"
#include "records/hour_tally.h"

#include "fuzz/check_support.h"

namespace fuzz {

namespace {

using callers_log::NumberStatus;

// ---------------------------------------------------------------------------
// The options: a model of the command-line rules.

std::string modelCommandLine(std::string_view tail) {
  // Skips leading spaces, stops at the first CR or NUL and turns a to z into capitals: "  /b
  // news\rxyz" becomes "/B NEWS". Trailing spaces and bytes outside a to z stay as they are.
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::string line;
  for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    char c = tail[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    line += c;
  }
  return line;
}

std::string modelTrim(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Positions count from 1; 0 when the text does not occur.
std::size_t positionOf(const std::string& line, const char* text) {
  // Finds the first occurrence anywhere in the line, even inside a longer word, so "/BOARD" counts
  // as "/B" with the name "OARD".
  const std::size_t at = line.find(text);
  return at == std::string::npos ? 0 : at + 1;
}

std::optional<app::RunOptions> modelOptions(const std::string& line) {
  const std::size_t b = positionOf(line, "/B");
  const std::size_t n = positionOf(line, "/N");
  const std::size_t s = positionOf(line, "/S");
  // Without "/B" or "/S" there is nowhere to send the graph, and checkOptions expects the usage
  // panel.
  if (b == 0 && s == 0) return std::nullopt;
  app::RunOptions options;
  options.pcGraphics = positionOf(line, "/P") != 0;
  options.screenOnly = s != 0;
  if (b != 0) {
    // Positions count from 1, hence the - 1 for each index. For "/B NEWS /C" start is 3, the slash
    // is at index 8 and end is 9, so six characters, " NEWS ", are taken and trimmed. Without a
    // further slash, end lies one past the line and the rest is the name.
    const std::size_t start = b + 2;
    const std::size_t slash = line.find('/', start - 1);
    const std::size_t end = slash == std::string::npos ? line.size() + 1 : slash + 1;
    options.bulletinName = modelTrim(line.substr(start - 1, end - start));
  }
  if (n != 0) {
    // n counts from 1, so index n + 1 is the character right after "/N".
    std::string text = line.substr(n + 1);
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) text.erase(slash);
    // The frame is added even around nothing: a bare "/N" gives two spaces, while a line without
    // "/N" leaves the name empty.
    options.boardName = std::string(" ").append(modelTrim(text)).append(" ");
  }
  // "/S" overrides "/C", since screen mode writes no bulletin.
  options.colourBulletin = positionOf(line, "/C") != 0 && s == 0;
  return options;
}

}  // namespace

std::string checkOptions(std::string_view bytes) {
  // The tail as the system would hand it over, NULs and CRs included.
  const std::string line = app::takeCommandLine(bytes);
  const std::string wantLine = modelCommandLine(bytes);
  if (line != wantLine) return "command line " + shown(line) + ", expected " + shown(wantLine);
  // A line already taken must come back unchanged: it has no leading spaces, small letters, CR or
  // NUL left to act on.
  if (app::takeCommandLine(line) != line) return "command line not stable: " + shown(line);

  const std::optional<app::RunOptions> got = app::readOptions(line);
  const std::optional<app::RunOptions> want = modelOptions(line);
  // The message names what the reader produced, so "usage panel" means that options were expected.
  if (got.has_value() != want.has_value()) return std::string(got ? "options" : "usage panel") + " for " + shown(line);
  if (got) {
    const app::RunOptions& o = *got;
    // The rules up to the comparison with the model are stated directly. They would still catch an
    // error that the model shared, and their messages name the broken rule.
    if (o.bulletinName.find('/') != std::string::npos) return "slash in bulletin name " + shown(o.bulletinName);
    if (!o.bulletinName.empty() && (o.bulletinName.front() == ' ' || o.bulletinName.back() == ' '))
      return "bulletin name not trimmed: " + shown(o.bulletinName);
    if (o.boardName.find('/') != std::string::npos) return "slash in board name " + shown(o.boardName);
    if (!o.boardName.empty()) {
      // The size has to be tested first: a single space satisfies both other conditions, and size
      // - 2 below would wrap.
      if (o.boardName.size() < 2 || o.boardName.front() != ' ' || o.boardName.back() != ' ')
        return "board name not framed by spaces: " + shown(o.boardName);
      const std::string inner = o.boardName.substr(1, o.boardName.size() - 2);
      if (!inner.empty() && (inner.front() == ' ' || inner.back() == ' '))
        return "board name not trimmed inside its frame: " + shown(o.boardName);
    }
    if (o.colourBulletin && o.screenOnly) return "colour bulletin in screen mode";
    if (o.bulletinName != want->bulletinName || o.boardName != want->boardName ||
        o.colourBulletin != want->colourBulletin || o.pcGraphics != want->pcGraphics ||
        o.screenOnly != want->screenOnly)
      return "options for " + shown(line) + ": name " + shown(o.bulletinName) + " board " + shown(o.boardName) +
             " flags C" + std::to_string(o.colourBulletin) + " P" + std::to_string(o.pcGraphics) + " S" +
             std::to_string(o.screenOnly) + "; expected name " + shown(want->bulletinName) + " board " +
             shown(want->boardName) + " flags C" + std::to_string(want->colourBulletin) + " P" +
             std::to_string(want->pcGraphics) + " S" + std::to_string(want->screenOnly);
  }

  // The same bytes as arguments: argv cannot hold NUL, so NUL separates them.
  std::vector<std::string> args = {"hourbar"};
  // The expected tail is every argument after the program name, joined by single spaces. Empty
  // arguments keep their space: "a", NUL, NUL, "b" gives three arguments and the tail "a  b".
  std::string wantTail;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\0', start);
    // When no NUL is left, the count is npos and the view takes all remaining bytes. Empty input
    // therefore still yields one empty argument.
    const std::string_view arg = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    args.emplace_back(arg);
    // The program name and the argument just added make two, so the first argument gets no space
    // before it.
    if (args.size() > 2) wantTail += ' ';
    wantTail += arg;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // These pointers lead into the strings of args, so args must not change from here on. As in
  // main, a null pointer ends the array and is not counted in the size passed.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string tail = app::commandTail(static_cast<int>(args.size()), argv.data());
  if (tail != wantTail) return "command tail " + shown(tail) + ", expected " + shown(wantTail);
  return {};
}

}  // namespace fuzz
