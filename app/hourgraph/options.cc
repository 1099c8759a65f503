/*
 * Turns the command line into an HourgraphOptions, and builds the help and version texts and the
 * list of option words. The output rows and kOtherOptions are joined into one getopt_long table,
 * which the parser, the ambiguity message and the word list share. Arguments are walked in the
 * order given, because a --format governs the logs after it and a --period the outputs after it;
 * checks that span several options wait until the walk is over. A command line that cannot be
 * taken leaves as a thrown base::Failure of kind usage. The finished options can be flattened to a
 * list of outputs or narrowed to one period's. Parsing works through getopt's globals, so two
 * threads must not parse at once.
 */
#include "app/hourgraph/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "graph/utf8_text.h"
#include "records/call_date.h"

namespace app {

namespace {

// The codes getopt_long gives the long options: an output's is kFirstOutput
// and its row's index, the others' these.
enum OptionCode {
  // Starts above any character code, so a long option's code cannot collide with 'h', 'V', ':' or
  // the 1 getopt gives an operand. The parser also tells a long option from a short one by optopt
  // >= kAscii. Codes added here must stay below kFirstOutput, since anything from there up is
  // taken as an output's row.
  kAscii = 1000,
  kBoard,
  kNoColour,
  kDays,
  kSince,
  kUntil,
  kExclude,
  kFormat,
  kUtc,
  kVerbose,
  kLockTimeout,
  kHelp,
  kVersion,
  kHistory,
  kPeriod,
  kFirstOutput = 2000,
};

// The long options but the outputs'.
constexpr option kOtherOptions[] = {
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
    {"lock-timeout", required_argument, nullptr, kLockTimeout},
    {"history", required_argument, nullptr, kHistory},
    {"period", required_argument, nullptr, kPeriod},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
};

// Every long option for getopt_long: the outputs' in the order of their rows,
// then the others, then the end mark.
const std::vector<option>& longOptions() {
  // Built on the first call and kept for the life of the program, so the pointer handed to
  // getopt_long stays good from one call to the next.
  static const std::vector<option> options = [] {
    std::vector<option> all;
    const std::span<const OutputRow> rows = outputRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      all.push_back({rows[i].name, required_argument, nullptr, kFirstOutput + static_cast<int>(i)});
    all.insert(all.end(), std::begin(kOtherOptions), std::end(kOtherOptions));
    // getopt_long stops its search at an entry of zeros; without it the search would run past the
    // vector. Loops over this table must skip it, as its name is null.
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
  }();
  return options;
}

// Being noreturn, it lets callers end in it without a return value, and lets a switch case end in
// it without falling into the next.
[[noreturn]] void usageFailure(const std::string& message) { throw base::Failure(base::FailureKind::usage, message); }

// Refuses an empty value, as in "--history=", because an empty string in the options stands for a
// file that was not given.
std::string fileName(const char* name, const char* option) {
  if (*name == '\0') usageFailure(std::string("--") + option + " needs a file name");
  return name;
}

records::CallDate isoDate(const char* text, const char* option) {
  const auto date = records::isoDateOf(text);
  if (!date) usageFailure(std::string("--") + option + ": '" + text + "' is not a date (YYYY-MM-DD)");
  return *date;
}

// strtol alone would take leading blanks and a sign, so the first character must be a digit: "+7"
// and "" fail there, while "7d" fails because the parse stops at 'd'. The upper bound also keeps
// the cast to int from losing anything.
int dayCount(const char* text) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look bad.
  errno = 0;
  const long days = std::strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || days < 1 || days > 1000000)
    usageFailure(std::string("--days: '") + text + "' is not a number of days from 1 to 1000000");
  return static_cast<int>(days);
}

// The seconds of --lock-timeout: 0 (no wait) to a day.
int lockSeconds(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(text, &end, 10);
  // No test for a negative number is needed: a leading '-' already fails the digit test.
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || seconds > 86400)
    usageFailure(std::string("--lock-timeout: '") + text + "' is not a number of seconds from 0 to 86400");
  return static_cast<int>(seconds);
}

// The days of a --period: a number of days, or 0 for "all".
int periodDays(const char* text) {
  // 0 is free to mean every day, since a number of days given in digits must be at least 1.
  if (std::string_view(text) == "all") return 0;
  char* end = nullptr;
  errno = 0;
  const long days = std::strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || days < 1 || days > 1000000)
    usageFailure(std::string("--period: '") + text + "' is not all or a number of days from 1 to 1000000");
  return static_cast<int>(days);
}

// The format a --format value names; nothing for "auto".
std::optional<LogFormat> formatOption(const char* text) {
  if (text == kAutoFormatName) return std::nullopt;
  if (const auto format = formatOfName(text)) return format;
  // The list in the message is built from kLogFormats, so a format added there is named here too.
  std::string names(kAutoFormatName);
  for (const LogFormatRow& row : kLogFormats) names += ", " + std::string(row.name);
  usageFailure(std::string("--format: '") + text + "' is not one of " + names);
}

// getopt's message for a long option that abbreviates several: the options
// whose names `arg` ("--ver", "--ver=x") begins, one per meaning.
std::string ambiguity(std::string_view arg) {
  // An empty result means the word is not ambiguous, and the caller then reports it as
  // unrecognized. Short options are turned away here.
  if (!arg.starts_with("--")) return {};
  std::string_view word = arg.substr(2);
  word = word.substr(0, word.find('='));
  // An empty word, as in "--=x", would be a prefix of every option.
  if (word.empty()) return {};
  std::string possibilities;
  std::vector<int> codes;  // the meanings found, each named once
  for (const option& entry : longOptions()) {
    if (entry.name == nullptr || !std::string_view(entry.name).starts_with(word)) continue;
    // Two spellings of one option share a code: "--no-colo" begins both --no-colour and --no-color
    // yet has one meaning, so the second is not listed.
    if (std::find(codes.begin(), codes.end(), entry.val) != codes.end()) continue;
    codes.push_back(entry.val);
    possibilities += " '--" + std::string(entry.name) + "'";
  }
  if (codes.size() < 2) return {};
  return "option '" + std::string(arg) + "' is ambiguous; possibilities:" + possibilities;
}

// The option word as the user wrote it, for a message about it.
std::string optionWord(const char* arg) {
  std::string_view word = arg;
  const auto equals = word.find('=');
  // Without a '=' the position is npos, and substr then gives the whole word; "--days=x" gives
  // "--days".
  return std::string(word.substr(0, equals));
}

}  // namespace

// Values are checked one by one as they are met, so a bad one fails the run even beside --help.
// Conflicts between options are looked for after the loop, once everything is known.
HourgraphOptions readHourgraphOptions(int argc, const char* const* argv) {
  HourgraphOptions options;
  // getopt_long keeps its place in globals: start it afresh, silent, and
  // with the arguments in their order (files may stand between options), so
  // that it never reorders argv and the cast below writes nothing.
  optind = 0;
  opterr = 0;
  char* const* args = const_cast<char* const*>(argv);
  std::optional<LogFormat> format;  // for the logs that follow
  std::string unusedFormat;         // a --format no log has followed yet
  std::string unusedPeriod;         // a --period no output has followed yet
  // An output's file: the options' own before the first --period, else the last period's.
  const auto output = [&](std::size_t row) -> std::string& {
    unusedPeriod.clear();
    // The reference points into the options, and another --period may move it, so it is assigned
    // at once and not kept. The same output given twice in one set keeps the later file.
    return (options.periods.empty() ? options.outputFiles : options.periods.back().files).at(row);
  };
  auto addLog = [&](const char* name) {
    // logs and logFormats run in parallel, one entry each per log, so both must grow together. The
    // format stays in force until the next --format: in "a --format=X b c --format=auto d", b and
    // c get X, a and d get none.
    options.logs.push_back(name);
    options.logFormats.push_back(format);
    unusedFormat.clear();
  };
  for (;;) {
    // Index of the word about to be parsed, kept because getopt_long moves optind past it before
    // an error is known. At the first call optind is still 0, while parsing begins at argv[1].
    const int previous = optind == 0 ? 1 : optind;
    // After a failure, optopt tells the kinds of error apart below, so nothing may be left in it
    // from an earlier option.
    optopt = 0;
    // The leading '-' returns each operand in place with code 1, which keeps it in order with
    // --format. The ':' after it makes a missing value return ':' instead of '?'.
    const int code = getopt_long(argc, args, "-:hV", longOptions().data(), nullptr);
    if (code == -1) break;
    // Output codes depend on the number of rows, so they are handled before the switch:
    // kFirstOutput + 2 is row 2.
    if (code >= kFirstOutput) {
      const auto row = static_cast<std::size_t>(code - kFirstOutput);
      output(row) = fileName(optarg, outputRows()[row].name);
      continue;
    }
    switch (code) {
      case 1: addLog(optarg); break;
      case kAscii: options.ascii = true; break;
      case kBoard: options.board = optarg; break;
      case kNoColour: options.noColour = true; break;
      case kDays: options.filter.days = dayCount(optarg); break;
      case kSince: options.filter.since = isoDate(optarg, "since"); break;
      case kUntil: options.filter.until = isoDate(optarg, "until"); break;
      case kExclude: {
        // The name is tested after folding, so one that folds to nothing is refused too.
        const std::string name = records::foldedName(optarg);
        if (name.empty()) usageFailure("--exclude needs a caller's name");
        options.filter.excludedNames.push_back(name);
        // Logs in code page 437 write "Björn" with the byte 0x94.
        if (const auto cp437 = graph::cp437Text(name); cp437 && *cp437 != name)
          options.filter.excludedNames.push_back(*cp437);
        break;
      }
      case kFormat:
        format = formatOption(optarg);
        unusedFormat = optarg;
        break;
      case kUtc: options.utc = true; break;
      case kVerbose: options.verbose = true; break;
      case kLockTimeout: options.lockTimeoutSeconds = lockSeconds(optarg); break;
      case kHistory: options.historyFile = fileName(optarg, "history"); break;
      case kPeriod:
        // The new set becomes the one that following output options write into, through
        // periods.back().
        options.periods.emplace_back();
        options.periods.back().days = periodDays(optarg);
        unusedPeriod = optarg;
        break;
      case 'h':
      case kHelp: options.help = true; break;
      case 'V':
      case kVersion: options.version = true; break;
      case ':': usageFailure("option '" + optionWord(argv[previous]) + "' needs a value");
      default: {
        const std::string word = previous < argc ? optionWord(argv[previous]) : std::string();
        // getopt_long leaves the option's own code in optopt when a value is given to an option
        // that takes none, as in "--utc=1".
        if (optopt >= kAscii) usageFailure("option '" + word + "' takes no value");
        // A small nonzero optopt is the letter of an unknown short option, as in "-x". Zero is
        // left for a long option that is unknown or ambiguous.
        if (optopt != 0) usageFailure("unrecognized option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        if (previous < argc) {
          const std::string ambiguous = ambiguity(argv[previous]);
          if (!ambiguous.empty()) usageFailure(ambiguous);
        }
        usageFailure("unrecognized option '" + word + "'");
      }
    }
  }
  for (int i = optind; i < argc; ++i) addLog(argv[i]);  // after "--"
  // Help and version are answered before the checks across options, so "--help --period=7" shows
  // the help instead of failing.
  if (options.help || options.version) return options;

  // A --format after the last log would name nothing: said, not ignored.
  if (!options.logs.empty() && !unusedFormat.empty())
    usageFailure("--format=" + unusedFormat + " names no log: it applies to the logs after it");
  if (!unusedPeriod.empty())
    usageFailure("--period=" + unusedPeriod + " names no output: it applies to the outputs after it");
  if (!options.periods.empty() && options.historyFile.empty())
    usageFailure("--period needs --history: the periods are drawn from the history");
  // The default log goes through addLog, so a --format given without any log applies to it. With a
  // history and no log nothing is added, and the history alone is drawn.
  if (options.logs.empty() && options.historyFile.empty()) addLog(kDefaultLog);
  // Only a strictly later start fails; the same date for both selects a single day.
  if (options.filter.since && options.filter.until &&
      records::dayNumber(*options.filter.since) > records::dayNumber(*options.filter.until))
    usageFailure("--since is after --until");
  // The entries point into `options`, so its files and periods must not change from here on.
  const std::vector<OutputOption> outputs = outputOptions(options);
  int onStdout = 0;
  for (const OutputOption& output : outputs) {
    // Outputs that were not asked for have an empty name and drop out here. Both spellings of
    // standard output count towards the same limit of one.
    if (*output.file != kStdoutName && *output.file != "/dev/stdout") continue;
    if (!output.row->toStdout) usageFailure(std::string("--") + output.row->name + " cannot go to standard output");
    ++onStdout;
  }
  if (onStdout > 1) usageFailure("only one output can go to standard output (-)");
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& file = *outputs[i].file;
    if (file.empty() || file == kStdoutName) continue;  // "-" as a log is standard input
    // Each pair is compared once, across the periods too, by the names as spelled.
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (file == *outputs[j].file) usageFailure(file + " is named for two outputs");
    for (const std::string& log : options.logs)
      if (file == log) usageFailure(log + " is both a log and an output");
  }
  return options;
}

// True when neither the main outputs nor a period's name a file. An output sent to "-" counts as
// named, so the default graph is then not drawn as well.
bool graphOnStdout(const HourgraphOptions& options) {
  for (const OutputOption& output : outputOptions(options))
    if (!output.file->empty()) return false;
  return true;
}

// Lists the main outputs first, then each period's in command-line order, each set in the check
// order of the rows. Outputs not asked for are listed too, with an empty file name. The entries
// hold pointers into `options`, which must outlive them unchanged.
std::vector<OutputOption> outputOptions(const HourgraphOptions& options) {
  std::vector<OutputOption> outputs;
  const auto add = [&](const OutputFiles& files) {
    for (const std::size_t row : outputsInCheckOrder()) outputs.push_back({&outputRows()[row], &files.at(row)});
  };
  add(options.outputFiles);
  for (const PeriodOutputs& period : options.periods) add(period.files);
  return outputs;
}

// Makes one period look like an ordinary run: its days replace those of --days, its files become
// the main outputs, and the other filters carry over. An index out of range throws from at().
HourgraphOptions periodOptions(const HourgraphOptions& options, std::size_t index) {
  HourgraphOptions o = options;
  const PeriodOutputs& period = options.periods.at(index);
  // `period` refers to the caller's options and not to the copy, so clearing the copy's list
  // leaves it valid.
  o.periods.clear();
  o.filter.days = period.days;
  o.outputFiles = period.files;
  return o;
}

namespace {

// The help's entry of --format, with auto and every format's name, wrapped
// as the other entries are: at 79 columns, the lines after the first
// indented to the entries' text.
std::string formatHelp() {
  constexpr std::size_t kWidth = 79;
  const std::string indent(23, ' ');
  std::string text = "      --format=NAME    the format of the LOGs after it: auto (the default:\n" + indent +
                     "recognised from each file's first lines),";
  // The column is the length of the last line so far: 23 of indent and 41 of text give 64. A word
  // of 14 with its comma still fits, as 64 + 1 + 14 is 79; one of 15 starts a new line.
  std::size_t column = text.size() - (text.rfind('\n') + 1);
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    // The comma is part of the word, so it is counted in the width and cannot be parted from it by
    // a line break.
    const std::string word = std::string(kLogFormats[i].name) + (i + 1 < kFormatCount ? "," : "");
    if (column + 1 + word.size() > kWidth) {
      text += "\n" + indent + word;
      column = indent.size() + word.size();
    } else {
      text += " " + word;
      column += 1 + word.size();
    }
  }
  return text + "\n";
}

// The help's entries of the outputs, in the order of their rows: the option
// in the entries' first 23 columns, its text after it (on the next line when
// the option is longer).
std::string outputsHelp() {
  const std::string indent(23, ' ');
  std::string text;
  for (const OutputRow& row : outputRows()) {
    std::string option = "      --" + std::string(row.name) + "=FILE";
    // "      --" and "=FILE" take 13 columns, so a name of up to 9 letters is padded to 23. At 10
    // letters no blank would be left before the text, which therefore moves to the next line.
    option += option.size() < indent.size() ? std::string(indent.size() - option.size(), ' ') : "\n" + indent;
    text += option + std::string(row.help) + "\n";
  }
  return text;
}

}  // namespace

// Formats and outputs are drawn from their tables, but the other entries are literal text: a
// change to kOtherOptions has to be made here by hand as well.
std::string hourgraphHelp() {
  return "Usage: hourgraph [OPTION]... [LOG]...\n"
         "Draw the calls in the logs LOG (CALLERS.LOG when none is named, - for standard\n"
         "input, a folder for the logs directly in it, gzip-compressed ones too) as a\n"
         "24-hour bar graph, two bars per hour. The logs are counted as one.\n"
         "Without an output option the graph goes to standard output.\n"
         "\n"
         "Logs:\n" +
         formatHelp() +
         "      --utc            graph UTC time stamps (ENiGMA, logon.jsonl) in UTC\n"
         "                       instead of local time by TZ\n"
         "      --verbose        a summary on standard error (lines skipped, files passed\n"
         "                       over), the format each log was read as\n"
         "      --history=FILE   add the calls of the LOGs to the history FILE (an SQLite\n"
         "                       file, made by the first run), each call counted once\n"
         "                       however often it is read, and draw from all of it;\n"
         "                       without a LOG, from the history alone\n"
         "\n"
         "Outputs (each replaced as a whole, only when the run succeeds; a FILE of -\n"
         "is standard output, for one output at most):\n" +
         outputsHelp() +
         "      --board=NAME     the board's name (UTF-8) in the first heading\n"
         "      --ascii          ASCII characters instead of PC line and block graphics\n"
         "      --no-colour, --no-color\n"
         "                       no colours on a terminal (also when NO_COLOR is set)\n"
         "      --period=DAYS    the outputs after it show the last DAYS days of the\n"
         "                       history (all: every day), whatever --days says\n"
         "      --lock-timeout=SECONDS  wait at most this long (default 60) for another\n"
         "                       run writing into the same directory\n"
         "\n"
         "Filters:\n"
         "      --days=N         only the last N days up to the newest date counted\n"
         "      --since=DATE     only calls on or after DATE (YYYY-MM-DD)\n"
         "      --until=DATE     only calls on or before DATE (YYYY-MM-DD)\n"
         "      --exclude=NAME   leave out the calls of NAME (any case); repeatable\n"
         "\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "Two-digit years in the logs read 1980 to 2079. With a date filter, calls\n"
         "whose date cannot be read are left out; everything left out is counted in\n"
         "the JSON's \"excluded\".\n"
         "\n"
         "Exit status: 0 on success, 1 when the run failed (nothing is replaced),\n"
         "2 for a command line it cannot take.\n";
}

// A trailing "=" marks an option that needs a value, as in "--days=" beside "--utc". Both
// spellings of an option are listed.
std::vector<std::string> hourgraphOptionWords() {
  std::vector<std::string> words;
  for (const option& entry : longOptions()) {
    if (entry.name == nullptr) continue;
    words.push_back(std::string("--") + entry.name + (entry.has_arg == required_argument ? "=" : ""));
  }
  return words;
}

// HOURBAR_VERSION has to be a string literal, as it is joined to its neighbours when compiled.
std::string hourgraphVersion() {
  // clang-format off
  return "hourgraph (hourbar) " HOURBAR_VERSION "\n"
         "Copyright (C) 2026 hourbar developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
  // clang-format on
}

}  // namespace app
