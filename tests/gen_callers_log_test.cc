// The log generator's command line: --help on standard output with every
// format, and --name=value the same as --name value.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "app/hourgraph/log_formats.h"
#include "tests/process.h"

namespace {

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
    ASSERT_EQ(runCommand("'" + kGenerator + "' --format=" + format + " --seed=7 --days=3 --output=" + joined).status, 0);
    ASSERT_EQ(runCommand("'" + kGenerator + "' --format " + format + " --seed 7 --days 3 --output " + apart).status, 0);
    const std::string bytes = testing_support::readFile(joined);
    EXPECT_FALSE(bytes.empty()) << format;
    EXPECT_EQ(bytes, testing_support::readFile(apart)) << format;
  }
}

}  // namespace
