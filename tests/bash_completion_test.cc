// hourgraph's bash completion (doc/hourgraph.bash-completion) run in bash
// against the built hourgraph: options, --format names, files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/hourgraph/log_formats.h"
#include "app/hourgraph/options.h"
#include "tests/process.h"

namespace {

using testing_support::TempDir;

// What the completion offers for the command line `line` (the cursor at its
// end), run in `directory`, sorted.
std::vector<std::string> completions(const std::string& directory, const std::string& line) {
  const std::string script = std::string(HOURBAR_SOURCE_DIR) + "/doc/hourgraph.bash-completion";
  // clang-format off
  const std::string command =
      "cd '" + directory + "' && bash --norc --noprofile -c '"
      "source \"$1\"; COMP_LINE=$2; COMP_POINT=${#2}; COMP_WORDS=(\"$3\"); COMP_CWORD=1; "
      "_hourgraph; printf \"%s\\n\" \"${COMPREPLY[@]}\"' bash '" +
      script + "' '" + std::string(HOURGRAPH_BINARY) + " " + line + "' '" + HOURGRAPH_BINARY + "' 2>&1";
  // clang-format on
  std::vector<std::string> words;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return words;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string word = out.substr(at, end - at);
    if (!word.empty()) words.push_back(word);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::sort(words.begin(), words.end());
  return words;
}

TEST(BashCompletion, CompletesOptionsFormatNamesAndFiles) {
  TempDir dir;
  testing_support::writeFile(dir.file("CALLERS.LOG"), "");
  testing_support::writeFile(dir.file("calls.json"), "");
  struct Case {
    std::string line;
    std::vector<std::string> offered;
  } cases[] = {
      {"--te", {"--text="}},
      {"--ver", {"--verbose", "--version"}},
      {"--no-col", {"--no-color", "--no-colour"}},
      {"--format=synchronet", {"synchronet", "synchronet-json", "synchronet-lol"}},
      {"--format=m", {"magicka", "mystic"}},
      {"--json=cal", {"calls.json"}},
      {"--days=3 CALL", {"CALLERS.LOG"}},
      {"--bogus", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(completions(dir.path, c.line), c.offered) << c.line;
}

// The completion reads the options and the format names from --help: every
// option of the command line and every format must be there.
TEST(BashCompletion, OffersEveryOptionAndEveryFormat) {
  TempDir dir;
  const std::vector<std::string> options = completions(dir.path, "--");
  for (const std::string& word : app::hourgraphOptionWords())
    EXPECT_NE(std::find(options.begin(), options.end(), word), options.end()) << word << " is not completed";
  std::vector<std::string> formats{std::string(app::kAutoFormatName)};
  for (const app::LogFormatRow& row : app::kLogFormats) formats.emplace_back(row.name);
  std::sort(formats.begin(), formats.end());
  EXPECT_EQ(completions(dir.path, "--format="), formats);
}

}  // namespace
