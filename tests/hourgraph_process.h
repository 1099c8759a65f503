#pragma once

#include <string>
#include <vector>

namespace testing_support {

// How a run of the built hourgraph ended.
struct HourgraphRun {
  int exitStatus = -1;  // -1 when killed by a signal
  std::string out;      // standard output (on a terminal: everything the terminal received)
  std::string err;      // standard error (empty for a run on a terminal)
};

// What to start: the arguments after the program name, the working
// directory, the bytes on standard input (a file, or a pipe that a writer
// process fills) and "NAME=VALUE" settings added to the environment ("NAME"
// alone removes it). The environment starts with LC_ALL=C.UTF-8 and
// TERM=xterm, without NO_COLOR, LANG and LC_CTYPE.
struct HourgraphRequest {
  std::vector<std::string> args;
  std::string directory;
  std::string input;
  std::vector<std::string> environment;
  bool inputThroughPipe = false;  // standard input a pipe (read once) instead of a file
};

// Runs hourgraph with standard output and error captured.
HourgraphRun runHourgraph(const HourgraphRequest& request);

// Runs hourgraph on a pseudo-terminal of 80 x 25 (standard input, output and
// error all on it, its controlling terminal) and returns what it wrote there.
HourgraphRun runHourgraphOnTerminal(const HourgraphRequest& request);

// runHourgraphOnTerminal for another program (hourbar: HOURBAR_BINARY).
HourgraphRun runOnTerminal(const char* binary, const HourgraphRequest& request);

}  // namespace testing_support
