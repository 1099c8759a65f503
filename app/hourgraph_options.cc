/*
 * Turns argv into a checked HourgraphOptions, or throws a usage Failure. readHourgraphOptions
 * walks the words once, in their order, passes values with a fixed form through small converters
 * that refuse bad text, and pairs each log with the --format in force at that point. Checks that
 * involve several options run after the loop, when the whole line is known and the default log has
 * been filled in. The walk relies on getopt_long's global variables, so two calls must not run at
 * the same time.
 */
#include "app/hourgraph_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/failure.h"
#include "graph/utf8_text.h"
#include "tally/call_date.h"

namespace app {

namespace {

// The codes start above every character value, so they cannot collide with the 1, ':' and '?' that
// getopt_long returns itself. kText must stay the smallest, because the default case below tells a
// long option from a short letter by optopt >= kText.
enum OptionCode {
  kText = 1000,
  kAnsi,
  kJson,
  kSvg,
  kAscii,
  kBoard,
  kNoColour,
  kDays,
  kSince,
  kUntil,
  kExclude,
  kFormat,
  kUtc,
  kVerbose,
  kHelp,
  kVersion,
};

// A null flag makes getopt_long return the code in the last column. Both colour spellings share
// one code, and the all-zero entry ends the table.
constexpr option kOptions[] = {
    {"text", required_argument, nullptr, kText},
    {"ansi", required_argument, nullptr, kAnsi},
    {"json", required_argument, nullptr, kJson},
    {"svg", required_argument, nullptr, kSvg},
    {"ascii", no_argument, nullptr, kAscii},
    {"board", required_argument, nullptr, kBoard},
    {"no-colour", no_argument, nullptr, kNoColour},
    {"no-color", no_argument, nullptr, kNoColour},
    {"days", required_argument, nullptr, kDays},
    {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil},
    {"exclude", required_argument, nullptr, kExclude},
    {"format", required_argument, nullptr, kFormat},
    {"utc", no_argument, nullptr, kUtc},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Being noreturn lets callers use their value right after the test and lets formatOption end
// without a return. The usage kind becomes exit status 2 in runHourgraph.
[[noreturn]] void usageFailure(const std::string& message) {
  throw base::Failure(base::FailureKind::usage, message);
}

std::string fileName(const char* name, const char* option) {
  // An empty name is refused because an empty string in HourgraphOptions means the option was not
  // given; --text= would otherwise be ignored without a word.
  if (*name == '\0') usageFailure(std::string("--") + option + " needs a file name");
  return name;
}

tally::CallDate isoDate(const char* text, const char* option) {
  const auto date = tally::isoDateOf(text);
  if (!date) usageFailure(std::string("--") + option + ": '" + text + "' is not a date (YYYY-MM-DD)");
  return *date;
}

int dayCount(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long days = std::strtol(text, &end, 10);
  // strtol would by itself accept leading blanks and a sign, hence the test of the first
  // character, which also refuses an empty word. "30" and "030" both give 30; "+30", "30d", "0"
  // and "1000001" are refused, and errno catches a number too large for long.
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || days < 1 || days > 1000000)
    usageFailure(std::string("--days: '") + text + "' is not a number of days from 1 to 1000000");
  return static_cast<int>(days);
}

// The format a --format value names; nothing for "auto".
std::optional<tally::LogFormat> formatOption(const char* text) {
  if (text == tally::kAutoFormatName) return std::nullopt;
  if (const auto format = tally::formatOfName(text)) return format;
  // The list comes from kFormatNames, so a name added there shows up in this message, whereas the
  // list in hourgraphHelp is written by hand.
  std::string names(tally::kAutoFormatName);
  for (const std::string_view name : tally::kFormatNames) names += ", " + std::string(name);
  usageFailure(std::string("--format: '") + text + "' is not one of " + names);
}

// The option word as the user wrote it, for a message about it.
std::string optionWord(const char* arg) {
  std::string_view word = arg;
  // Cutting at the first '=' keeps the value out of the message: "--days=5" gives "--days".
  // Without an '=', find returns npos and substr keeps the whole word.
  const auto equals = word.find('=');
  return std::string(word.substr(0, equals));
}

}  // namespace

HourgraphOptions readHourgraphOptions(int argc, const char* const* argv) {
  HourgraphOptions options;
  // getopt_long keeps its place in globals: start it afresh, silent, and
  // with the arguments in their order (files may stand between options), so
  // that it never reorders argv and the cast below writes nothing.
  optind = 0;
  opterr = 0;
  char* const* args = const_cast<char* const*>(argv);
  std::optional<tally::LogFormat> format;  // for the logs that follow
  std::string unusedFormat;                // a --format no log has followed yet
  // Both vectors grow together, so logFormats[i] belongs to logs[i]. The format is copied as it
  // stands now: "--format=wwiv a --format=auto b" gives a the wwiv format and b none. Clearing
  // unusedFormat records that the latest --format has found a log.
  auto addLog = [&](const char* name) {
    options.logs.push_back(name);
    options.logFormats.push_back(format);
    unusedFormat.clear();
  };
  for (;;) {
    // The word getopt_long is about to read, kept because optind may have moved on by the time an
    // error is reported. optind is 0 only before the first call, when scanning starts at argv[1].
    const int previous = optind == 0 ? 1 : optind;
    // Cleared so that no value from an earlier step can be taken for this one; the default case
    // reads 0 as an unknown long option.
    optopt = 0;
    // The leading '-' has each word that is not an option returned as code 1, with the word in
    // optarg. The ':' has a missing value returned as ':' instead of '?', which gives it a message
    // of its own.
    const int code = getopt_long(argc, args, "-:", kOptions, nullptr);
    if (code == -1) break;
    // A repeated option that takes a value replaces the earlier one, except --exclude, which adds
    // up.
    switch (code) {
      case 1: addLog(optarg); break;
      case kText: options.textFile = fileName(optarg, "text"); break;
      case kAnsi: options.ansiFile = fileName(optarg, "ansi"); break;
      case kJson: options.jsonFile = fileName(optarg, "json"); break;
      case kSvg: options.svgFile = fileName(optarg, "svg"); break;
      case kAscii: options.ascii = true; break;
      case kBoard: options.board = optarg; break;
      case kNoColour: options.noColour = true; break;
      case kDays: options.filter.days = dayCount(optarg); break;
      case kSince: options.filter.since = isoDate(optarg, "since"); break;
      case kUntil: options.filter.until = isoDate(optarg, "until"); break;
      case kExclude: {
        // The name is tested after folding, since the folded form is what goes into the filter.
        // One --exclude can add two entries: a plain ASCII name has the same bytes in code page
        // 437 and is stored once, while "Björn" is stored in both encodings.
        const std::string name = tally::foldedName(optarg);
        if (name.empty()) usageFailure("--exclude needs a caller's name");
        options.filter.excludedNames.push_back(name);
        // Logs in code page 437 write "Björn" with the byte 0x94.
        if (const auto cp437 = graph::cp437Text(name); cp437 && *cp437 != name)
          options.filter.excludedNames.push_back(*cp437);
        break;
      }
      case kFormat:
        // "auto" stores nothing, which ends the effect of an earlier --format. The word itself is
        // kept for the message in case no log follows.
        format = formatOption(optarg);
        unusedFormat = optarg;
        break;
      case kUtc: options.utc = true; break;
      case kVerbose: options.verbose = true; break;
      case kHelp: options.help = true; break;
      case kVersion: options.version = true; break;
      case ':': usageFailure("option '" + optionWord(argv[previous]) + "' needs a value");
      default: {
        const std::string word = previous < argc ? optionWord(argv[previous]) : std::string();
        // optopt tells three mistakes apart. "--ascii=1" leaves the option's own code, 1004, so
        // the value is at fault; "-x" leaves the letter 'x'; "--foo" leaves 0, and only the saved
        // word can name it.
        if (optopt >= kText) usageFailure("option '" + word + "' takes no value");
        if (optopt != 0) usageFailure("unrecognized option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        usageFailure("unrecognized option '" + word + "'");
      }
    }
  }
  for (int i = optind; i < argc; ++i) addLog(argv[i]);  // after "--"
  // Help and version skip the checks below, so they work beside conflicting dates or outputs. A
  // bad value or unknown option anywhere before "--" has already thrown in the loop.
  if (options.help || options.version) return options;

  // A --format after the last log would name nothing: said, not ignored.
  if (!options.logs.empty() && !unusedFormat.empty())
    usageFailure("--format=" + unusedFormat + " names no log: it applies to the logs after it");
  // Going through addLog gives the default log a --format that was named without any log. It must
  // come before the output checks, so that --json=CALLERS.LOG on its own is refused too.
  if (options.logs.empty()) addLog(kDefaultLog);
  // The same date for both is allowed and selects that one day.
  if (options.filter.since && options.filter.until &&
      tally::dayNumber(*options.filter.since) > tally::dayNumber(*options.filter.until))
    usageFailure("--since is after --until");
  const std::string* outputs[] = {&options.textFile, &options.ansiFile, &options.jsonFile, &options.svgFile};
  for (std::size_t i = 0; i < 4; ++i) {
    // Starting at i + 1 compares each pair once and never an output with itself. Options that were
    // not given are empty and would all match one another, so they are passed over.
    for (std::size_t j = i + 1; j < 4; ++j)
      if (!outputs[i]->empty() && *outputs[i] == *outputs[j]) usageFailure(*outputs[i] + " is named for two outputs");
    for (const std::string& log : options.logs)
      if (!outputs[i]->empty() && *outputs[i] == log) usageFailure(log + " is both a log and an output");
  }
  return options;
}

// Decided by the names alone: --text=- names an output, so this is false for it.
bool graphOnStdout(const HourgraphOptions& options) {
  return options.textFile.empty() && options.ansiFile.empty() && options.jsonFile.empty() &&
         options.svgFile.empty();
}

// Formats, defaults and exit statuses are spelled out here by hand and must be changed together
// with the code that defines them.
std::string hourgraphHelp() {
  return "Usage: hourgraph [OPTION]... [LOG]...\n"
         "Draw the calls in the logs LOG (CALLERS.LOG when none is named, - for standard\n"
         "input, a folder for the logs directly in it, gzip-compressed ones too) as a\n"
         "24-hour bar graph, two bars per hour. The logs are counted as one.\n"
         "Without an output option the graph goes to standard output.\n"
         "\n"
         "Logs:\n"
         "      --format=NAME    the format of the LOGs after it: auto (the default:\n"
         "                       recognised from each file's first lines), callers,\n"
         "                       synchronet, synchronet-json, mystic, wwiv, enigma,\n"
         "                       magicka\n"
         "      --utc            graph UTC time stamps (ENiGMA, logon.jsonl) in UTC\n"
         "                       instead of local time by TZ\n"
         "      --verbose        a summary on standard error (lines skipped, files passed\n"
         "                       over), the format each log was read as\n"
         "\n"
         "Outputs (each replaced as a whole, only when the run succeeds):\n"
         "      --text=FILE      the plain bulletin (code page 437, CR LF)\n"
         "      --ansi=FILE      the ANSI colour bulletin\n"
         "      --json=FILE      the counts as JSON\n"
         "      --svg=FILE       the graph as an SVG image\n"
         "      --board=NAME     the board's name in the first heading\n"
         "      --ascii          ASCII characters instead of PC line and block graphics\n"
         "      --no-colour      no colours on a terminal (also when NO_COLOR is set)\n"
         "\n"
         "Filters:\n"
         "      --days=N         only the last N days up to the newest date counted\n"
         "      --since=DATE     only calls on or after DATE (YYYY-MM-DD)\n"
         "      --until=DATE     only calls on or before DATE (YYYY-MM-DD)\n"
         "      --exclude=NAME   leave out the calls of NAME (any case); repeatable\n"
         "\n"
         "      --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "Two-digit years in the logs read 1980 to 2079. With a date filter, calls\n"
         "whose date cannot be read are left out; everything left out is counted in\n"
         "the JSON's \"excluded\".\n"
         "\n"
         "Exit status: 0 on success, 1 when the run failed (nothing is replaced),\n"
         "2 for a command line it cannot take.\n";
}

}  // namespace app
