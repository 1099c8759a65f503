#include "app/hourgraph/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"

namespace app {
namespace {

// Reads `args` as hourgraph's command line after the program name.
HourgraphOptions read(std::vector<std::string> args) {
  args.insert(args.begin(), "hourgraph");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return readHourgraphOptions(static_cast<int>(args.size()), argv.data());
}

// The file `files` name for the output --`name`.
const std::string& fileOf(const OutputFiles& files, const char* name) { return files.at(outputOfName(name).value()); }

TEST(HourgraphOptions, LogsAndOutputsInTheirOrder) {
  const HourgraphOptions options =
      read({"a.log", "--text=T.BBS", "--ansi", "T.CLR", "b.log", "--board=Waypoint", "--ascii", "--", "--c.log"});
  EXPECT_EQ(options.logs, (std::vector<std::string>{"a.log", "b.log", "--c.log"}));
  EXPECT_EQ(options.logFormats.size(), 3u);
  EXPECT_EQ(fileOf(options.outputFiles, "text"), "T.BBS");
  EXPECT_EQ(fileOf(options.outputFiles, "ansi"), "T.CLR");
  EXPECT_EQ(options.board, "Waypoint");
  EXPECT_TRUE(options.ascii);
  EXPECT_FALSE(graphOnStdout(options));
}

TEST(HourgraphOptions, NoLogReadsTheCallersLogAndDrawsOnStdout) {
  // Read twice: getopt's globals start afresh on every call.
  for (int round = 0; round < 2; ++round) {
    const HourgraphOptions options = read({});
    EXPECT_EQ(options.logs, (std::vector<std::string>{kDefaultLog}));
    EXPECT_TRUE(graphOnStdout(options));
  }
}

TEST(HourgraphOptions, OutputOptionsFollowTheirNames) {
  const HourgraphOptions options = read({"--json=c.json", "--svg=c.svg"});
  int named = 0;
  for (const OutputOption& output : outputOptions(options))
    if (!output.file->empty()) ++named;
  EXPECT_EQ(named, 2);
}

// A --period sets the days of the outputs after it, up to the next one; the
// outputs before the first keep --days.
TEST(HourgraphOptions, APeriodTakesTheOutputsAfterIt) {
  const HourgraphOptions options = read({"--history=h", "--days=30", "--text=a.bbs", "--period=1", "--text=b.bbs",
                                         "--json=b.json", "--period=all", "--text=c.bbs", "a.log"});
  EXPECT_EQ(fileOf(options.outputFiles, "text"), "a.bbs");
  EXPECT_EQ(options.filter.days, 30);
  ASSERT_EQ(options.periods.size(), 2u);
  EXPECT_EQ(options.periods[0].days, 1);
  EXPECT_EQ(fileOf(options.periods[0].files, "text"), "b.bbs");
  EXPECT_EQ(fileOf(options.periods[0].files, "json"), "b.json");
  EXPECT_EQ(options.periods[1].days, 0);
  EXPECT_EQ(fileOf(options.periods[1].files, "text"), "c.bbs");
  int named = 0;
  for (const OutputOption& output : outputOptions(options)) named += !output.file->empty();
  EXPECT_EQ(named, 4);
  const HourgraphOptions second = periodOptions(options, 0);
  EXPECT_EQ(fileOf(second.outputFiles, "text"), "b.bbs");
  EXPECT_EQ(fileOf(second.outputFiles, "json"), "b.json");
  EXPECT_EQ(second.filter.days, 1);
  EXPECT_TRUE(second.periods.empty());
  EXPECT_EQ(periodOptions(options, 1).filter.days, 0);
}

TEST(HourgraphOptions, MistakesAreUsageFailures) {
  const std::vector<std::vector<std::string>> lines = {
      {"--text"},                                    // a value missing
      {"--ascii=yes"},                               // a value where none is taken
      {"--no-such-option"},                          // unknown
      {"-q"},                                        // unknown short option
      {"--exclude="},                                // no name
      {"a.log", "--format=mystic"},                  // a format before no log
      {"--format=nosuch", "a.log"},                  // no such format
      {"--period=7", "--text=a"},                    // a period without a history
      {"--history=h", "--period=0", "--text=a"},     // no days
      {"--history=h", "--period=week", "--text=a"},  // not a number
      {"--history=h", "--text=a", "--period=7"},     // a period before no output
  };
  for (const auto& line : lines) {
    std::string shown;
    for (const std::string& arg : line) shown += arg + " ";
    try {
      read(line);
      ADD_FAILURE() << "taken: " << shown;
    } catch (const base::Failure& failure) {
      EXPECT_EQ(failure.kind, base::FailureKind::usage) << shown;
    }
  }
}

}  // namespace
}  // namespace app
