#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tally/log_format.h"
#include "tally/record_filter.h"

namespace app {

// What hourgraph's command line asks for.
struct HourgraphOptions {
  std::vector<std::string> logs;  // in the order given; "-" is standard input
  std::vector<std::optional<tally::LogFormat>> logFormats;  // the --format before each log; nothing for auto
  std::string textFile;           // --text: the plain bulletin
  std::string ansiFile;           // --ansi: the colour bulletin
  std::string jsonFile;           // --json: the tally as JSON
  std::string svgFile;            // --svg: the graph as SVG
  std::string board;              // --board, as given
  bool ascii = false;             // --ascii: ASCII instead of PC graphics
  bool noColour = false;          // --no-colour: no escape sequences on a terminal
  bool utc = false;               // --utc: UTC time stamps graphed in UTC, not local time
  bool verbose = false;           // --verbose: a summary line on standard error
  tally::RecordFilter filter;
  bool help = false;
  bool version = false;
};

// An output named so goes to standard output.
inline constexpr const char* kStdoutName = "-";

// The log read when the command line names none.
inline constexpr const char* kDefaultLog = "CALLERS.LOG";

// Reads the command line (argv[0] is the program). A line it cannot take is
// a usage failure saying why.
HourgraphOptions readHourgraphOptions(int argc, const char* const* argv);

// True when the command line names no output file (the graph goes to stdout).
bool graphOnStdout(const HourgraphOptions& options);

// Every long option, once per meaning (an alias left out), as "--name" or,
// when it takes a value, "--name=".
std::vector<std::string> hourgraphOptionWords();

// The text of --help.
std::string hourgraphHelp();

// The text of --version: name, version, copyright, licence, no warranty.
std::string hourgraphVersion();

}  // namespace app
