#include "app/hourgraph/outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

TEST(HourgraphOutputs, WhatIsWrittenDirectly) {
  TempDir dir;
  writeFile(dir.file("OLD.BBS"), "old");
  struct Case {
    std::string path;
    bool direct;
  } cases[] = {
      {"-", true},                     // standard output
      {"/dev/stdout", true},           // its name
      {"/dev/stderr", true},           // standard error
      {"/dev/null", true},             // a character device
      {dir.file("OLD.BBS"), false},    // a file there: replaced
      {dir.file("NEW.BBS"), false},    // a file not there yet: replaced
      {dir.path, false},               // a folder: replaced, and fails there
  };
  for (const Case& c : cases) EXPECT_EQ(writtenDirectly(c.path), c.direct) << c.path;
}

TEST(HourgraphOutputs, FilesToReplaceAreHandedBackInTheirOrder) {
  TempDir dir;
  const std::vector<OutputFile> files = {{dir.file("A.BBS"), "a"}, {dir.file("B.CLR"), "b"}};
  const std::vector<OutputFile> left = writeDirectOutputs({files[0], {"/dev/null", "gone"}, files[1]});
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].path, files[0].path);
  EXPECT_EQ(left[1].bytes, "b");
}

}  // namespace
}  // namespace app
