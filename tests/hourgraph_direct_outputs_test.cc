// hourgraph's outputs that are not replaced files: "-" and /dev/stdout on
// standard output, a device written as it is; and the bundled sample JSON.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/process.h"

namespace {

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::runWithInput;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kLog =
    "SYSOP called at 00:10 on 01-01-89 at 2400 baud\r\n"
    "ANN called at 08:40 on 01-02-89 at 1200 baud\r\n";

// Standard output of a shell command.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(HourgraphDirectOutputs, DashAndDevStdoutWriteTheOutputsBytesToStandardOutput) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  const auto made = runWithInput(
      RunRequest{testing_support::kHourgraph, {"--json=t.json", "--text=t.bbs", "--svg=t.svg"}, dir.path, "", {}});
  ASSERT_EQ(made.exitStatus, 0);
  struct Case {
    std::vector<std::string> args;
    std::string file;                  // whose bytes standard output gets
    std::vector<std::string> written;  // the files the run leaves besides the fixtures
  } cases[] = {
      {{"--json=-"}, "t.json", {}},
      {{"--text=-", "--json=x.json"}, "t.bbs", {"x.json"}},
      {{"--svg=/dev/stdout"}, "t.svg", {}},
      {{"--json=-", "-"}, "t.json", {}},  // "-" as a log is standard input
  };
  for (const Case& c : cases) {
    TempDir run;
    writeFile(run.file("CALLERS.LOG"), kLog);
    RunRequest request{testing_support::kHourgraph, c.args, run.path, kLog, {}};
    const auto result = runWithInput(request);
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(result.exitStatus, 0) << line << ": " << result.err;
    EXPECT_EQ(result.out, readFile(dir.file(c.file))) << line;
    std::vector<std::string> files = c.written;
    files.push_back("CALLERS.LOG");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(listDirectory(run.path), files) << line;
  }
  // /dev/stdout on a pipe, as in "hourgraph --json=/dev/stdout | jq".
  EXPECT_EQ(commandOutput("cd '" + dir.path + "' && '" HOURGRAPH_BINARY "' --json=/dev/stdout | cat"),
            readFile(dir.file("t.json")));
}

// Outputs on standard output and standard error, one pipe behind both,
// come in the order they are drawn: the graph's (text, colour, SVG), the
// page, the week's SVG, the week bulletins, the JSON.
TEST(HourgraphDirectOutputs, OutputsOnBothStreamsComeInTheOrderTheyAreDrawn) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  const std::vector<std::string> files = {"--svg=t.svg", "--html=t.html", "--svg-week=w.svg", "--week-text=w.bbs",
                                          "--json=t.json"};
  ASSERT_EQ(runWithInput(RunRequest{testing_support::kHourgraph, files, dir.path, "", {}}).exitStatus, 0);
  const struct {
    std::string first;   // drawn first
    std::string second;  // given first
  } cases[] = {
      {"--svg=t.svg", "--json=t.json"}, {"--html=t.html", "--svg-week=w.svg"}, {"--html=t.html", "--week-text=w.bbs"}};
  for (const auto& c : cases) {
    const auto option = [](const std::string& output) { return output.substr(0, output.find('=')); };
    const auto file = [&](const std::string& output) {
      return readFile(dir.file(output.substr(output.find('=') + 1)));
    };
    for (const bool firstOnStdout : {false, true}) {
      const std::string first = option(c.first) + (firstOnStdout ? "=-" : "=/dev/stderr");
      const std::string second = option(c.second) + (firstOnStdout ? "=/dev/stderr" : "=-");
      const std::string both =
          commandOutput("cd '" + dir.path + "' && '" HOURGRAPH_BINARY "' " + second + " " + first + " 2>&1 | cat");
      const std::string expected = file(c.first) + file(c.second);
      EXPECT_EQ(both.size(), expected.size()) << first << " " << second;
      // The page's time stamp is its run's own: the page compared up to it.
      EXPECT_TRUE(both.starts_with(file(c.first).substr(0, 100))) << first << " " << second;
      EXPECT_TRUE(both.ends_with(file(c.second).substr(file(c.second).size() - 100))) << first << " " << second;
    }
  }
}

TEST(HourgraphDirectOutputs, ADeviceIsWrittenNeverReplaced) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  struct stat before {};
  ASSERT_EQ(stat("/dev/null", &before), 0);
  const auto run =
      runWithInput(RunRequest{testing_support::kHourgraph, {"--json=/dev/null", "--text=t.bbs"}, dir.path, "", {}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  struct stat after {};
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"CALLERS.LOG", "t.bbs"}));
  // A device that takes no bytes fails the run.
  const auto full = runWithInput(RunRequest{testing_support::kHourgraph, {"--json=/dev/full"}, dir.path, "", {}});
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "hourgraph: /dev/full: No space left on device\n");
}

// examples/SAMPLE.json (installed beside the sample log, compared by the
// package's test) is what hourgraph makes of the sample log; regenerate it
// with "hourgraph --json=SAMPLE.json" in examples/ when the JSON changes on
// purpose.
TEST(HourgraphDirectOutputs, ReproducesTheBundledSampleJson) {
  const std::string examples = std::string(HOURBAR_SOURCE_DIR) + "/examples/";
  const auto run =
      runWithInput(RunRequest{testing_support::kHourgraph, {"--json=-", examples + "CALLERS.LOG"}, "", "", {}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, readFile(examples + "SAMPLE.json"));
}

}  // namespace
