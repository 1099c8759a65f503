// The whole tool run as a cron job would run it: no terminal, stdout captured.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/hourbar/error_report.h"
#include "tests/process.h"

namespace app {
namespace {

using testing_support::runHourbar;
using testing_support::RunRequest;
using testing_support::stopLine;
using testing_support::TempDir;

// The run step and the error number are each printed as four hexadecimal digits: 53 becomes 0035,
// 11 becomes 000B and 13 becomes 000D.
TEST(StopLocation, StepAndErrorNumberInHex) {
  EXPECT_EQ(stopLocation(5, base::FailureKind::fileNotFound), "0005:0035");
  EXPECT_EQ(stopLocation(8, base::FailureKind::noCalls), "0008:000B");
  EXPECT_EQ(stopLocation(7, base::FailureKind::notANumber), "0007:000D");
}

// The log is opened in step 5, before the title panel of step 6, so the report is the entire
// output. In the third case /C follows /B directly and is not taken as the bulletin's name, which
// adds the second message; the last case shows that small letters work as options.
TEST(RunWithoutTerminal, MissingLogReportsAndStops) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/B", "X"}, "CALLERS.LOG not found\r\n\r\n\r\n" + stopLine("0005:0035")},
      {{"/B", "X", "/C"}, "CALLERS.LOG not found\r\n\r\n\r\n" + stopLine("0005:0035")},
      {{"/B", "/C"},
       "CALLERS.LOG not found\r\nNo 'BULLETIN' file Specified, can't use ANSI\r\n\r\n\r\n" + stopLine("0005:0035")},
      {{"/s", "/c"}, "CALLERS.LOG not found\r\n\r\n\r\n" + stopLine("0005:0035")},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so that the listing below shows only what this run left
    // behind: no bulletin, not even an empty one.
    TempDir dir;
    RunRequest request;
    request.args = c.args;
    request.directory = dir.path;
    const auto result = runHourbar(request);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(result.out, c.out) << "args: " << joined;
    EXPECT_EQ(result.exitStatus, 1) << "args: " << joined;
    EXPECT_EQ(testing_support::listDirectory(dir.path), std::vector<std::string>{}) << "args: " << joined;
  }
}

// The name exists, so the failure must be told apart from a missing log: the error number is 0039
// instead of 0035, and the system's reason is in the message.
TEST(RunWithoutTerminal, LogThatIsADirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("CALLERS.LOG").c_str(), 0755), 0);
  RunRequest request;
  request.args = {"/B", "X"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.out, "CALLERS.LOG cannot be read: Is a directory\r\n\r\n\r\n" + stopLine("0005:0039"));
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(RunWithoutTerminal, UnreadableLog) {
  TempDir dir;
  testing_support::writeFile(dir.file("CALLERS.LOG"), "A called at 10:00 on 01-02-89 at 2400\r\n");
  ASSERT_EQ(chmod(dir.file("CALLERS.LOG").c_str(), 0), 0);
  // The run below has another user id, which must still be able to enter this directory; only the
  // log itself may be out of its reach.
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  RunRequest request;
  request.args = {"/B", "X"};
  request.directory = dir.path;
  // Root reads a file whatever its mode, so mode 0 has an effect only when the tool runs as an
  // ordinary user.
  request.uid = 65534;
  const auto result = runHourbar(request);
  // This status comes from the test support rather than the tool, so it must be looked at before
  // the output is judged.
  if (result.exitStatus == testing_support::kCannotRunAsUser)
    GTEST_SKIP() << "cannot run the tool as user 65534 (no setgroups/setuid here, or the "
                    "temporary directory is out of its reach), so no log can be unreadable";
  EXPECT_EQ(result.out, "CALLERS.LOG cannot be read: Permission denied\r\n\r\n\r\n" + stopLine("0005:0039"));
  EXPECT_EQ(result.exitStatus, 1);
}

// No arguments, blanks alone or a single help word in either case count as asking. A help word
// followed by another word does not, and neither does -B, which is no substitute for /B.
TEST(RunWithoutTerminal, UsagePanelExitsZeroWhenAskedForAndTwoForALineWithoutBOrS) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {{}, 0}, {{"   "}, 0}, {{"--help"}, 0}, {{"-h"}, 0}, {{"/?"}, 0}, {{"--HELP"}, 0},
      {{"/C", "/P"}, 2}, {{"/N", "BOARD"}, 2}, {{"-B", "BULLET9", "-N", "Waypoint"}, 2}, {{"--help", "me"}, 2},
      // clang-format on
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunRequest request;
    request.args = c.args;
    request.directory = dir.path;
    request.captureStderr = true;
    const auto result = runHourbar(request);
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(result.exitStatus, c.status) << line;
    EXPECT_NE(result.out.find("HOURBAR ver " HOURBAR_VERSION "\r\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("STOP"), std::string::npos);
    // Standard error stays empty when the panel was asked for, so a caller can tell the two
    // outcomes apart by the status or by this line.
    EXPECT_EQ(result.err, c.status == 0 ? "" : "hourbar: no /B or /S on the command line\n") << line;
    EXPECT_EQ(testing_support::listDirectory(dir.path), std::vector<std::string>{});
  }
}

// The first caller's log-off line has no date and must not upset the run; each of the two dates
// must appear in a progress line on the captured output.
TEST(RunWithoutTerminal, LogOfRecordsEndsNormally) {
  TempDir dir;
  testing_support::writeFile(dir.file("CALLERS.LOG"),
                             "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n"
                             "     Logged off at 14:31\r\n"
                             "MARY JONES called at 21:45 on 01-03-89 at 9600 baud\r\n");
  RunRequest request;
  request.args = {"/B", "BULLET1"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(result.out.find("STOP"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Processing records for 01-02-89\r\n"), std::string::npos);
  EXPECT_NE(result.out.find("Processing records for 01-03-89\r\n"), std::string::npos);
}

// A newly opened file gets the lowest free descriptor. With 0 and 1 both closed, the log could
// become 0 and the bulletin 1, and the progress text meant for standard output would go into the
// bulletin. Standard input is closed in both rounds, standard output only in the second.
TEST(RunWithoutTerminal, ClosedStandardStreams) {
  TempDir dir;
  testing_support::writeFile(dir.file("CALLERS.LOG"), "JOHN SMITH called at 14:10 on 01-02-89 at 2400 baud\r\n");
  for (bool closeStdout : {false, true}) {
    RunRequest request;
    request.args = {"/B", "BULLET1"};
    request.directory = dir.path;
    request.closeStdin = true;
    request.closeStdout = closeStdout;
    const auto result = runHourbar(request);
    EXPECT_EQ(result.exitStatus, 0) << "stdout closed: " << closeStdout;
    // Checked apart from the exit status, so that a run killed by a signal is reported as such.
    EXPECT_EQ(result.signal, 0) << "stdout closed: " << closeStdout;
    // A closed stdout must not let progress text land in the bulletin.
    const std::string bulletin = testing_support::readFile(dir.file("BULLET1.BBS"));
    EXPECT_EQ(bulletin.find("Processing"), std::string::npos);
  }
}

// A log without a call record opens and is tallied normally; the run fails only in step 8, when
// the graph is to be written. By then the title panel is out, so only the end of the output is
// compared.
TEST(RunWithoutTerminal, ScreenModeWithoutCallsFailsAfterClearing) {
  TempDir dir;
  testing_support::writeFile(dir.file("CALLERS.LOG"), "nothing here\r\n");
  RunRequest request;
  request.args = {"/S"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  // The title panel's texts come first; the report ends the output.
  const std::string report = "\r\nNo calls found in CALLERS.LOG\r\n\r\n\r\n" + stopLine("0008:000B");
  // Guards the subtraction below: with a shorter output the unsigned result would wrap around and
  // substr would throw.
  ASSERT_GE(result.out.size(), report.size());
  EXPECT_EQ(result.out.substr(result.out.size() - report.size()), report);
  EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The bulletins in examples/ (shown in the README) are what the tool makes of
// the sample log; regenerate them with the README's run command when the
// sample or the format changes on purpose.
TEST(SampleLog, ReproducesTheBundledBulletins) {
  // The sample is copied into a directory of its own, so the run cannot overwrite the bulletins it
  // is compared with.
  TempDir dir;
  const std::string examples = std::string(HOURBAR_SOURCE_DIR) + "/examples/";
  testing_support::writeFile(dir.file("CALLERS.LOG"), testing_support::readFile(examples + "CALLERS.LOG"));
  RunRequest request;
  // The board's name comes as two arguments, as a shell passes it without quotes; /C asks for the
  // .CLR bulletin beside the .BBS one.
  request.args = {"/B", "SAMPLE", "/N", "Waypoint", "BBS", "/C", "/P"};
  request.directory = dir.path;
  const auto result = runHourbar(request);
  // Stops here on a failed run, whose bulletins would not be worth comparing. The comparisons are
  // exact, so a changed blank or line end fails too.
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_EQ(testing_support::readFile(dir.file("SAMPLE.BBS")), testing_support::readFile(examples + "SAMPLE.BBS"));
  EXPECT_EQ(testing_support::readFile(dir.file("SAMPLE.CLR")), testing_support::readFile(examples + "SAMPLE.CLR"));
}

}  // namespace
}  // namespace app
