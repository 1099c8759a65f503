// The log generator's command line: --help on standard output with every
// format, and --name=value the same as --name value.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "tests/format_fixtures.h"
#include "tests/process.h"

namespace {

// Runs the log generator, and in the last test hourgraph as well, through the shell and judges
// them by exit status, output and the files they write. A test builds a command line, hands it to
// runCommand and reads the CommandRun that comes back. The status starts at -1, so a command that
// could not be started never passes for a success. Standard error is part of the result only where
// the command line redirects it into standard output.
struct CommandRun {
  int status = -1;
  std::string out;
};

CommandRun runCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // Reading to end of file comes first, so the command is not cut off while it still writes.
  // pclose returns a wait status, which the macros turn into the exit code; a command ended by a
  // signal gives -1.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kGenerator = GEN_CALLERS_LOG_BINARY;

TEST(GenCallersLog, HelpListsEveryFormatOnStandardOutput) {
  const CommandRun help = runCommand("'" + kGenerator + "' --help 2>/dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: gen_callers_log", 0), 0u) << help.out;
  for (const app::LogFormatRow& row : app::kLogFormats) {
    const std::string_view name = row.name;
    // The leading space and the comma or newline after the name make this a whole-word match. Only
    // the first hit is looked at, so the help must not list "synchronet-json" ahead of
    // "synchronet".
    std::string word(" ");
    word += name;
    const std::size_t at = help.out.find(word);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_NE(std::string_view(",\n").find(help.out[at + word.size()]), std::string_view::npos) << name;
  }
  const CommandRun bad = runCommand("'" + kGenerator + "' --bogus=1 --output=/dev/null 2>&1");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out,
            "gen_callers_log: unrecognized option '--bogus'\nTry 'gen_callers_log --help' for more information.\n");
}

TEST(GenCallersLog, ValuesAfterAnEqualsSignOrAsTheNextArgument) {
  testing_support::TempDir dir;
  for (const char* format : {"callers", "mystic"}) {
    const std::string joined = dir.file(std::string(format) + "-joined");
    const std::string apart = dir.file(std::string(format) + "-apart");
    ASSERT_EQ(runCommand("'" + kGenerator + "' --format=" + format + " --seed=7 --days=3 --output=" + joined).status,
              0);
    ASSERT_EQ(runCommand("'" + kGenerator + "' --format " + format + " --seed 7 --days 3 --output " + apart).status, 0);
    const std::string bytes = testing_support::readFile(joined);
    // readFile returns "" for a missing file, so without this check two files that were never
    // written would compare equal.
    EXPECT_FALSE(bytes.empty()) << format;
    EXPECT_EQ(bytes, testing_support::readFile(apart)) << format;
  }
}

// --daily makes the missing folder and names the logs as each package names
// them (every board format of hourgraph's table); hourgraph counts the same
// calls from the folder as from the one log of the same days (a row only
// --format names read so).
TEST(GenCallersLog, DailyLogsAreNamedAsEachPackageNamesThem) {
  testing_support::TempDir dir;
  const auto& names = testing_support::kDailyLogNames;
  // Together with the lookup of each board below, equal sizes mean the table has no entry left
  // over for a format that is gone.
  EXPECT_EQ(names.size(), app::kBoardFormatCount);
  for (const app::LogFormat board : app::kBoardFormats) {
    const std::string format(app::formatName(board));
    const auto expected = names.find(format);
    ASSERT_FALSE(expected == names.end()) << format << " has no daily log names here";
    const std::string folder = dir.file(format + "/logs");  // neither folder exists yet
    const std::string one = dir.file(format + ".log");
    const std::string options = " --format=" + format + " --seed=5 --days=3 --calls-per-day=30";
    ASSERT_EQ(runCommand("'" + kGenerator + "'" + options + " --daily --output=" + folder).status, 0) << format;
    ASSERT_EQ(runCommand("'" + kGenerator + "'" + options + " --output=" + one).status, 0) << format;
    EXPECT_EQ(testing_support::listDirectory(folder), expected->second) << format;
    const std::string named = app::formatRow(board).namedOnly ? " --format=" + format : "";
    // sed keeps just the digits of a "calls" line indented by two spaces, so warnings merged in by
    // 2>&1 drop out. The pipeline's status is sed's, not hourgraph's, which is why the count is
    // tested for being non-empty.
    const std::string count = " --utc --json=- 2>&1 | sed -n 's/^  \"calls\": \\([0-9]*\\),$/\\1/p'";
    const CommandRun fromFolder = runCommand("'" HOURGRAPH_BINARY "'" + named + " " + folder + count);
    const CommandRun fromOne = runCommand("'" HOURGRAPH_BINARY "'" + named + " " + one + count);
    EXPECT_NE(fromFolder.out, "") << format;
    EXPECT_EQ(fromFolder.out, fromOne.out) << format;
  }
}

}  // namespace
