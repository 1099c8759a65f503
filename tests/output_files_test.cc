// The outputs of both tools checked as files, not as names: an output that
// is the log being read or another output (through "./", an absolute path,
// a link, a hard link) is refused before anything is read or written; and
// hourgraph's bounded wait for another run's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/process.h"

namespace {

// What every usage failure of hourgraph ends with.
const std::string kTryHelp = "Try 'hourgraph --help' for more information.\n";

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::RunRequest;
using testing_support::TempDir;
using testing_support::writeFile;
using Names = std::vector<std::string>;

const std::string kLog =
    "SYSOP called at 00:10 on 01-01-89 at 2400 baud\r\n"
    "ANN called at 08:40 on 01-02-89 at 1200 baud\r\n";

// A board directory: the callers log, an old bulletin, a link to each, a
// hard link of the log, a link to the directory itself.
struct Board {
  TempDir dir;
  Board() {
    writeFile(dir.file("CALLERS.LOG"), kLog);
    writeFile(dir.file("old.bbs"), "old bulletin\r\n");
    EXPECT_EQ(symlink("CALLERS.LOG", dir.file("link.txt").c_str()), 0);
    EXPECT_EQ(symlink("old.bbs", dir.file("old-link.bbs").c_str()), 0);
    EXPECT_EQ(link(dir.file("CALLERS.LOG").c_str(), dir.file("hard.json").c_str()), 0);
    EXPECT_EQ(symlink(".", dir.file("here").c_str()), 0);
  }
};

TEST(OutputFiles, HourgraphRefusesAnOutputThatIsALogOrAnotherOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // "hourgraph: " and this line; $DIR stands for the board's path
    bool logOnStdin = false;
  };
  const std::vector<Case> cases = {
      {{"--text=./CALLERS.LOG"}, "--text=./CALLERS.LOG is the same file as the log CALLERS.LOG"},
      {{"--ansi=$DIR/CALLERS.LOG"}, "--ansi=$DIR/CALLERS.LOG is the same file as the log CALLERS.LOG"},
      {{"--text=link.txt", "CALLERS.LOG"}, "--text=link.txt is the same file as the log CALLERS.LOG"},
      {{"--json=hard.json"}, "--json=hard.json is the same file as the log CALLERS.LOG"},
      {{"--svg=here/CALLERS.LOG"}, "--svg=here/CALLERS.LOG is the same file as the log CALLERS.LOG"},
      {{"--json=t.json", "old.bbs", "--text=old-link.bbs", "CALLERS.LOG"},
       "--text=old-link.bbs is the same file as the log old.bbs"},
      {{"--text=CALLERS.LOG", "-"}, "--text=CALLERS.LOG is the same file as standard input", true},
      // A log that a folder operand stands for.
      {{"--ansi=CALLERS.LOG", "."}, "--ansi=CALLERS.LOG is the same file as the log ./CALLERS.LOG"},
      // Not there yet: the same directory and name.
      {{"--json=a.json", "--svg=./a.json"}, "--json=a.json and --svg=./a.json are the same file"},
      {{"--text=new.bbs", "--ansi=here/here/new.bbs"}, "--text=new.bbs and --ansi=here/here/new.bbs are the same file"},
      // Named in the order the outputs are checked in: the page before the week bulletins.
      {{"--week-text=./new.bbs", "--html=new.bbs"}, "--html=new.bbs and --week-text=./new.bbs are the same file"},
      // There: the same file at the end of the links.
      {{"--text=old.bbs", "--svg=old-link.bbs"}, "--text=old.bbs and --svg=old-link.bbs are the same file"},
  };
  for (const Case& c : cases) {
    Board board;
    const std::vector<std::string> before = listDirectory(board.dir.path);
    std::string line;
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (const auto at = a.find("$DIR"); at != std::string::npos) a.replace(at, 4, board.dir.path);
      args.push_back(a);
      line += " " + a;
    }
    std::string err = "hourgraph: " + c.err + "\n";
    for (auto at = err.find("$DIR"); at != std::string::npos; at = err.find("$DIR")) err.replace(at, 4, board.dir.path);
    int status = -1;
    std::string out;
    if (c.logOnStdin) {
      // Standard input that is the log itself, as a shell redirection gives it.
      std::string command = "cd '" + board.dir.path + "' && '" HOURGRAPH_BINARY "'";
      for (const std::string& a : args) command += " '" + a + "'";
      command += " < CALLERS.LOG > ../out." + std::to_string(getpid()) + " 2> err.txt";
      const int raw = std::system(command.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      const std::string outFile = board.dir.path + "/../out." + std::to_string(getpid());
      out = readFile(outFile);
      unlink(outFile.c_str());
      EXPECT_EQ(readFile(board.dir.file("err.txt")), err + kTryHelp) << line;
      unlink(board.dir.file("err.txt").c_str());
    } else {
      const auto run =
          testing_support::runWithInput(RunRequest{testing_support::kHourgraph, args, board.dir.path, "", {}});
      status = run.exitStatus;
      out = run.out;
      EXPECT_EQ(run.err, err + kTryHelp) << line;
    }
    EXPECT_EQ(status, 2) << line;
    EXPECT_EQ(out, "") << line;
    EXPECT_EQ(readFile(board.dir.file("CALLERS.LOG")), kLog) << line;
    EXPECT_EQ(readFile(board.dir.file("old.bbs")), "old bulletin\r\n") << line;
    EXPECT_EQ(listDirectory(board.dir.path), before) << line << ": nothing is written";
    EXPECT_FALSE(testing_support::fileExists(board.dir.file(testing_support::kLockFileName))) << line;
  }
  // Distinct files side by side are fine, and so is standard input from a pipe.
  Board board;
  const auto run = testing_support::runWithInput(RunRequest{
      testing_support::kHourgraph, {"--text=old-link.bbs", "--json=here/t.json", "-"}, board.dir.path, kLog, {}, true});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(readFile(board.dir.file("old.bbs")), "old bulletin\r\n");
  EXPECT_TRUE(testing_support::fileExists(board.dir.file("t.json")));
}

// An output named like the tool's own files, or leading there through a
// link: a temporary name (which a later run would remove as stale) and the
// lock file are refused before anything is read, and stay as they were.
TEST(OutputFiles, HourgraphRefusesTheNamesOfItsOwnFiles) {
  for (const char* const option :
       {"--json=.hourbar.lock", "--text=.hourbar.Ab12Cd", "--svg=lock.svg", "--ansi=sub/.hourbar.lock"}) {
    Board board;
    writeFile(board.dir.file(".hourbar.Ab12Cd"), "a file that looks like a temporary");
    ASSERT_EQ(symlink(testing_support::kLockFileName, board.dir.file("lock.svg").c_str()), 0);
    mkdir(board.dir.file("sub").c_str(), 0755);
    const std::string name = std::string(option).substr(std::string(option).find('=') + 1);
    const auto run = testing_support::runWithInput(
        RunRequest{testing_support::kHourgraph, {option, "CALLERS.LOG"}, board.dir.path, "", {}});
    EXPECT_EQ(run.exitStatus, 1) << option;
    EXPECT_EQ(run.err, "hourgraph: Cannot create " + name +
                           ": names beginning with .hourbar. are this tool's own (its lock and temporary files)\n")
        << option;
    EXPECT_EQ(readFile(board.dir.file(".hourbar.Ab12Cd")), "a file that looks like a temporary") << option;
    EXPECT_FALSE(testing_support::fileExists(board.dir.file(testing_support::kLockFileName))) << option;
    EXPECT_FALSE(testing_support::fileExists(board.dir.file("sub/.hourbar.lock"))) << option;
  }
}

TEST(OutputFiles, HourbarRefusesABulletinThatIsTheLogOrTheOtherBulletin) {
  struct Case {
    std::string plantedBbs;  // "link:TARGET", "hard:TARGET", "" for none
    std::string plantedClr;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"link:CALLERS.LOG", "", "Cannot create BULLET1.BBS: Is the same file as CALLERS.LOG"},
      {"hard:CALLERS.LOG", "", "Cannot create BULLET1.BBS: Is the same file as CALLERS.LOG"},
      {"", "link:./CALLERS.LOG", "Cannot create BULLET1.CLR: Is the same file as CALLERS.LOG"},
      {"", "link:BULLET1.BBS", "Cannot create BULLET1.CLR: Is the same file as BULLET1.BBS"},  // not there yet
      {"file", "link:BULLET1.BBS", "Cannot create BULLET1.CLR: Is the same file as BULLET1.BBS"},
      {"file", "hard:BULLET1.BBS", "Cannot create BULLET1.CLR: Is the same file as BULLET1.BBS"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("CALLERS.LOG"), kLog);
    const auto plant = [&](const std::string& how, const std::string& name) {
      if (how == "file") writeFile(dir.file(name), "old bulletin\r\n");
      if (how.rfind("link:", 0) == 0) {
        ASSERT_EQ(symlink(how.substr(5).c_str(), dir.file(name).c_str()), 0);
      }
      if (how.rfind("hard:", 0) == 0) {
        ASSERT_EQ(link(dir.file(how.substr(5)).c_str(), dir.file(name).c_str()), 0);
      }
    };
    plant(c.plantedBbs, "BULLET1.BBS");
    plant(c.plantedClr, "BULLET1.CLR");
    const std::vector<std::string> before = listDirectory(dir.path);
    testing_support::RunRequest request;
    request.args = {"/B", "BULLET1", "/C"};
    request.directory = dir.path;
    const auto result = testing_support::runHourbar(request);
    EXPECT_EQ(result.exitStatus, 1) << c.message;
    EXPECT_NE(result.out.find(c.message + "\r\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(testing_support::stopLine("0008:0039")), std::string::npos) << result.out;
    EXPECT_EQ(readFile(dir.file("CALLERS.LOG")), kLog) << c.message;
    if (c.plantedBbs == "file") {
      EXPECT_EQ(readFile(dir.file("BULLET1.BBS")), "old bulletin\r\n") << c.message;
    }
    EXPECT_EQ(listDirectory(dir.path), before) << c.message << ": nothing is written";
  }
}

// Another run holding the directory's lock file: after --lock-timeout
// seconds one line, exit 1, the old outputs kept.
TEST(OutputFiles, HourgraphWaitsForAHeldLockAtMostItsTimeout) {
  TempDir dir;
  writeFile(dir.file("CALLERS.LOG"), kLog);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  writeFile(dir.file("out/g.bbs"), "old\r\n");
  const int lock = open(dir.file(std::string("out/") + testing_support::kLockFileName).c_str(),
                        O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);  // this process is the other run
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--lock-timeout=1"}, 1, "hourgraph: Cannot write out: another run has held it for 1 s\n"},
      {{"--lock-timeout=0"}, 1, "hourgraph: Cannot write out: another run has held it for 0 s\n"},
      {{"--lock-timeout=86401"}, 2, "hourgraph: --lock-timeout: '86401' is not a number of seconds from 0 to 86400\n"},
      {{"--lock-timeout=-1"}, 2, "hourgraph: --lock-timeout: '-1' is not a number of seconds from 0 to 86400\n"},
      {{"--lock-timeout="}, 2, "hourgraph: --lock-timeout: '' is not a number of seconds from 0 to 86400\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--text=out/g.bbs", "--json=out/g.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = testing_support::runWithInput(RunRequest{testing_support::kHourgraph, args, dir.path, "", {}});
    EXPECT_EQ(run.exitStatus, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err + (c.status == 2 ? kTryHelp : "")) << c.args[0];
    EXPECT_EQ(readFile(dir.file("out/g.bbs")), "old\r\n") << c.args[0];
    EXPECT_EQ(listDirectory(dir.file("out")), Names{"g.bbs"}) << c.args[0];
  }
  close(lock);
  const auto run = testing_support::runWithInput(
      RunRequest{testing_support::kHourgraph, {"--text=out/g.bbs", "--lock-timeout=1"}, dir.path, "", {}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(readFile(dir.file("out/g.bbs")), "old\r\n");
}

// A directory link another user planted in a sticky directory writable by
// all leads a root run's output nowhere: refused, the directory it points to
// left alone. The sysop's own directory link there is followed.
TEST(OutputFiles, HourgraphRefusesAnotherUsersDirectoryLinkAlongThePath) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the attack is another user's link against a root run";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  writeFile(dir.file("CALLERS.LOG"), kLog);
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(dir.file("victim").c_str(), 0700), 0);
  writeFile(dir.file("victim/calls.json"), "root's own\n");
  ASSERT_EQ(mkdir(dir.file("www").c_str(), 0755), 0);
  ASSERT_TRUE(testing_support::asUser(65534, [&] {
    return symlink(dir.file("victim").c_str(), dir.file("shared/www").c_str()) == 0;
  })) << "could not plant the link as uid 65534";
  ASSERT_EQ(symlink(dir.file("www").c_str(), dir.file("shared/mine").c_str()), 0);

  const auto refused = testing_support::runWithInput(
      RunRequest{testing_support::kHourgraph, {"--json=shared/www/calls.json"}, dir.path, "", {}});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "hourgraph: Cannot create shared/www/calls.json: symbolic link shared/www in a directory others can "
            "write belongs to another user\n");
  EXPECT_EQ(readFile(dir.file("victim/calls.json")), "root's own\n");
  EXPECT_EQ(listDirectory(dir.file("victim")), Names{"calls.json"});

  const auto own = testing_support::runWithInput(
      RunRequest{testing_support::kHourgraph, {"--json=shared/mine/calls.json"}, dir.path, "", {}});
  EXPECT_EQ(own.exitStatus, 0) << own.err;
  EXPECT_NE(readFile(dir.file("www/calls.json")).find("\"calls\""), std::string::npos);
}

}  // namespace

// Standard output (or error) that stands for a log being read: an output
// there is refused like a file output onto the log, and the log is untouched.
TEST(OutputFiles, HourgraphRefusesStandardOutputThatIsALog) {
  const struct {
    std::string args;  // after the tool's name, with the shell's redirections
    std::string err;
  } cases[] = {
      {"--text=/dev/stdout CALLERS.LOG 1<>CALLERS.LOG", "standard output is the same file as the log CALLERS.LOG"},
      {"--json=- CALLERS.LOG >>CALLERS.LOG", "standard output is the same file as the log CALLERS.LOG"},
      {"CALLERS.LOG 1<>CALLERS.LOG", "standard output is the same file as the log CALLERS.LOG"},
      {"--svg=/dev/stderr CALLERS.LOG 2>>CALLERS.LOG 1>err.txt",
       "standard error is the same file as the log CALLERS.LOG"},
      {"--text=- --ansi=/dev/stdout CALLERS.LOG >out.txt", "only one output can go to standard output (-)"},
  };
  for (const auto& c : cases) {
    Board board;
    const std::string before = readFile(board.dir.file("CALLERS.LOG"));
    const bool errToFile = c.args.find("2>>") != std::string::npos;
    const std::string command =
        "cd '" + board.dir.path + "' && '" HOURGRAPH_BINARY "' " + c.args + (errToFile ? "" : " 2>err.txt");
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << c.args;
    if (!errToFile) {
      EXPECT_EQ(readFile(board.dir.file("err.txt")), "hourgraph: " + c.err + "\n" + kTryHelp) << c.args;
    }
    // The report itself goes to standard error: with that the log, only its line is added.
    const std::string after = readFile(board.dir.file("CALLERS.LOG"));
    EXPECT_EQ(after.substr(0, before.size()), before) << c.args;
    if (!errToFile) {
      EXPECT_EQ(after, before) << c.args;
    }
  }
}
