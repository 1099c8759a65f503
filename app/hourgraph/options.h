#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/output_table.h"
#include "base/replace_file.h"
#include "records/record_filter.h"

namespace app {

// The outputs that follow one --period: the days they show (the last `days`
// days, 0 for every day of the history) and their files, as the options'
// own output files hold those before the first --period.
struct PeriodOutputs {
  int days = 0;
  OutputFiles files = noOutputFiles();
};

// What hourgraph's command line asks for.
struct HourgraphOptions {
  // clang-format off
  std::vector<std::string> logs;  // in the order given; "-" is standard input
  std::vector<std::optional<LogFormat>> logFormats;  // the --format before each log; nothing for auto
  // --text, --json, ...: each output's file, indexed by its row of outputRows()
  OutputFiles outputFiles = noOutputFiles();
  std::string board;              // --board, as given
  bool ascii = false;             // --ascii: ASCII instead of PC graphics
  bool noColour = false;          // --no-colour: no escape sequences on a terminal
  bool utc = false;               // --utc: UTC time stamps graphed in UTC, not local time
  bool verbose = false;           // --verbose: a summary line on standard error
  int lockTimeoutSeconds = base::kDefaultLockTimeoutSeconds;  // --lock-timeout: the longest wait for another run
  std::string historyFile;        // --history: the calls of every run kept, the outputs drawn from them
  std::vector<PeriodOutputs> periods;  // each --period with the outputs after it, in order
  // clang-format on
  records::RecordFilter filter;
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

// One output option and the file it names (empty when not given).
struct OutputOption {
  const OutputRow* row;     // its output: --NAME
  const std::string* file;  // its file in the options
};

// Every output option of `options` in the order the outputs are checked in
// (OutputRow::checkedAt), then those of each --period in turn; the one list
// that the checks and the resolution of outputs go by.
std::vector<OutputOption> outputOptions(const HourgraphOptions& options);

// The options of the outputs of period `index` of options.periods: its
// output files as the options' own, --days its days, no period.
HourgraphOptions periodOptions(const HourgraphOptions& options, std::size_t index);

// Every long option, aliases too (--no-color beside --no-colour), as
// "--name" or, when it takes a value, "--name=".
std::vector<std::string> hourgraphOptionWords();

// The text of --help.
std::string hourgraphHelp();

// The text of --version: name, version, copyright, licence, no warranty.
std::string hourgraphVersion();

}  // namespace app
