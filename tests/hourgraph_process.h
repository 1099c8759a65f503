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
// process fills) and "NAME=VALUE" settings added to the environment (NO_COLOR
// is removed unless set here).
struct HourgraphRequest {
  std::vector<std::string> args;
  std::string directory;
  std::string input;
  std::vector<std::string> environment;
  bool inputThroughPipe = false;  // standard input a pipe (read once) instead of a file
};

// Runs hourgraph with standard output and error captured.
HourgraphRun runHourgraph(const HourgraphRequest& request);

// Runs hourgraph on a pseudo-terminal (standard input, output and error all
// on it) and returns what it wrote there.
HourgraphRun runHourgraphOnTerminal(const HourgraphRequest& request);

}  // namespace testing_support
