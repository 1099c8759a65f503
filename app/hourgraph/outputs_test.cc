#include "app/hourgraph/outputs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "testing/files.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// How an output is written, as resolveOutputs decided it once.
enum class Written { stream, device, replaced, refused };

Written resolvedAs(const std::string& path) {
  HourgraphOptions options;
  options.outputFiles[*outputOfName("json")] = path;
  try {
    const std::vector<OutputTarget> targets = resolveOutputs(options, {});
    if (targets.size() != 1) return Written::refused;
    if (targets[0].stream >= 0) return Written::stream;
    if (targets[0].device) return Written::device;
    return targets[0].file ? Written::replaced : Written::refused;
  } catch (const base::Failure&) {
    return Written::refused;
  }
}

TEST(HourgraphOutputs, WhatIsWrittenDirectly) {
  TempDir dir;
  writeFile(dir.file("OLD.BBS"), "old");
  ASSERT_EQ(symlink("/dev/null", dir.file("null-link").c_str()), 0);
  struct Case {
    std::string path;
    Written written;
  } cases[] = {
      {"-", Written::stream},                     // standard output
      {"/dev/stdout", Written::stream},           // its name
      {"/dev/stderr", Written::stream},           // standard error
      {"/dev/null", Written::device},             // a character device
      {dir.file("null-link"), Written::device},   // one reached by our own link
      {dir.file("OLD.BBS"), Written::replaced},   // a file there
      {dir.file("NEW.BBS"), Written::replaced},   // a file not there yet
      {dir.path, Written::refused},               // a folder
      {dir.file("OLD.BBS/x"), Written::refused},  // below a file
  };
  for (const Case& c : cases) EXPECT_EQ(resolvedAs(c.path), c.written) << c.path;
}

TEST(HourgraphOutputs, FilesToReplaceAreHandedBackInTheirOrder) {
  TempDir dir;
  HourgraphOptions options;
  options.outputFiles[*outputOfName("text")] = dir.file("A.BBS");
  options.outputFiles[*outputOfName("json")] = "/dev/null";
  options.outputFiles[*outputOfName("svg")] = dir.file("B.SVG");
  const std::vector<OutputTarget> targets = resolveOutputs(options, {});
  const std::vector<OutputFile> files = {{dir.file("A.BBS"), "a"}, {dir.file("B.SVG"), "b"}};
  const std::vector<OutputFile> left = writeDirectOutputs(targets, {files[0], {"/dev/null", "gone"}, files[1]});
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].path, files[0].path);
  EXPECT_EQ(left[1].bytes, "b");
}

// A device output is written through what was resolved, never through its
// name again: when a regular file has taken the device's name by the time
// of the write, that file is not written in place.
TEST(HourgraphOutputs, ADeviceReplacedByAFileAfterTheCheckIsNotWritten) {
  TempDir dir;
  const std::string device = dir.file("tty");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  HourgraphOptions options;
  options.outputFiles[*outputOfName("json")] = device;
  const std::vector<OutputTarget> targets = resolveOutputs(options, {});
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_TRUE(targets[0].device);
  writeFile(dir.file("secret"), "root only\n");
  ASSERT_EQ(rename(dir.file("secret").c_str(), device.c_str()), 0);
  try {
    writeDirectOutputs(targets, {{device, "{\"calls\": 1}"}});
    ADD_FAILURE() << "written";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "Cannot open " + device + ": no longer the device it was when checked");
  }
  EXPECT_EQ(testing_support::readFile(device), "root only\n");
}

}  // namespace
}  // namespace app
