// The folders form layers: a file includes headers of its own folder and of
// the folders below it only (base <- console <- records <- {callers_log,
// board_logs} <- history <- graph <- app); the two log folders stand side by side and
// do not include each other. The calls, the logs and their tallies (records,
// callers_log, board_logs) and the history include nothing of the console either: a tally
// tells its progress through callers_log/tally_progress.h, and hourbar draws it
// (app/hourbar/progress_line.h). Test files may include the console and the
// test helpers in testing/, tests/ and fuzz/, never a folder above their own
// (a tally's tests record its progress, they do not draw it). The two
// programs in app/hourbar/ and app/hourgraph/ include each its own folder and
// the shared files directly in app/, never the other program's. The test helpers form layers of their own
// over the product (testing <- fuzz <- tests): testing/ includes only the
// product and itself, fuzz/ also testing/, tests/ all three.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kLayer = {{"base", 0},       {"console", 1}, {"records", 2}, {"callers_log", 3},
                                           {"board_logs", 3}, {"history", 4}, {"graph", 5},   {"app", 6}};

// The folders of test helpers, each with the other helper folders it may
// include besides itself and the product.
const std::map<std::string, std::set<std::string>> kHelpers = {
    {"testing", {}}, {"fuzz", {"testing"}}, {"tests", {"testing", "fuzz"}}};

// The folders whose code (but for its tests) includes nothing of console/.
const std::set<std::string> kWithoutConsole = {"records", "callers_log", "board_logs", "history"};

// The program folder of an app/ path ("hourbar" for "app/hourbar/run.cc"),
// empty for a shared file directly in app/ or a path outside app/.
std::string programOf(const std::string& path) {
  if (!path.starts_with("app/")) return "";
  const std::size_t slash = path.find('/', 4);
  return slash == std::string::npos ? "" : path.substr(4, slash - 4);
}

// Every include in `text` (the file `path`, written from the repo root) that
// points to a higher folder, to a sibling on the same layer, to the other
// program's folder, from a helper folder to one above it or, from the code
// of a folder kept apart from it, to console/, as "path -> header".
std::vector<std::string> upwardIncludes(const std::string& path, const std::string& text) {
  std::vector<std::string> found;
  const std::string folder = path.substr(0, path.find('/'));
  const bool testFile = path.ends_with("_test.cc");
  const auto helper = kHelpers.find(folder);
  static const std::regex include(R"(^[ \t]*#[ \t]*include[ \t]*"([a-z_]+)/[^"]*")");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, include)) continue;
    const std::string target = match[1];
    const std::string header = line.substr(line.find('"'));
    if (helper != kHelpers.end()) {
      if (target != folder && !kLayer.contains(target) && !helper->second.contains(target))
        found.push_back(path + " -> " + header);
      continue;
    }
    if (testFile && kHelpers.contains(target)) continue;
    const auto layer = kLayer.find(target);
    const int own = kLayer.at(folder);
    const bool consoleKeptApart = !testFile && target == "console" && kWithoutConsole.contains(folder);
    if (layer == kLayer.end() || layer->second > own || (layer->second == own && target != folder) ||
        consoleKeptApart) {
      found.push_back(path + " -> " + header);
      continue;
    }
    const std::string program = programOf(header.substr(1, header.rfind('"') - 1));
    if (!program.empty() && program != programOf(path)) found.push_back(path + " -> " + header);
  }
  return found;
}

TEST(Layering, AnIncludeUpwardIsFound) {
  struct Case {
    const char* path;
    const char* text;
    std::size_t found;
  } cases[] = {
      {"graph/layout.h", "#include \"app/hourbar/options.h\"\n", 1},
      {"base/x.cc", "#include <string>\n#include \"base/failure.h\"\n", 0},
      {"records/x.cc", "#include \"console/console.h\"\n  #  include \"graph/layout.h\"\n", 2},
      {"callers_log/x.h", "#include \"console/console.h\"\n#include \"callers_log/tally_progress.h\"\n", 1},
      {"board_logs/x.cc", "#include \"console/charset.h\"\n", 1},
      {"callers_log/x_test.cc", "#include \"console/console.h\"\n", 0},
      {"callers_log/x_test.cc", "#include \"app/hourbar/progress_line.h\"\n", 1},
      {"graph/x.cc", "#include \"console/charset.h\"\n", 0},
      {"records/x.cc", "#include \"callers_log/tally.h\"\n#include \"board_logs/line_reader.h\"\n", 2},
      {"callers_log/x.cc", "#include \"records/call_date.h\"\n#include \"callers_log/tally.h\"\n", 0},
      {"callers_log/x.cc", "#include \"board_logs/line_reader.h\"\n", 1},
      {"board_logs/x_test.cc", "#include \"callers_log/callers_log_reader.h\"\n", 1},
      {"graph/x.cc", "#include \"callers_log/tally.h\"\n#include \"board_logs/line_reader.h\"\n", 0},
      {"console/x.cc", "#include \"tests/process.h\"\n", 1},
      {"console/x_test.cc", "#include \"tests/process.h\"\n#include \"fuzz/checks.h\"\n", 0},
      {"console/x_test.cc", "#include \"app/hourbar/run.h\"\n", 1},
      {"app/x.cc", "#include \"base/failure.h\"\n#include \"graph/layout.h\"\n", 0},
      {"app/hourgraph/x.cc", "#include \"app/hourgraph/options.h\"\n#include \"app/standard_streams.h\"\n", 0},
      {"app/hourgraph/x.cc", "#include \"app/hourbar/options.h\"\n", 1},
      {"app/hourbar/x_test.cc", "#include \"app/hourgraph/run.h\"\n", 1},
      {"app/x.cc", "#include \"app/hourbar/run.h\"\n", 1},
      {"graph/x.cc", "#include \"app/hourgraph/run.h\"\n", 1},
      {"console/x_test.cc", "#include \"testing/files.h\"\n", 0},
      {"console/x.cc", "#include \"testing/files.h\"\n", 1},
      {"testing/x.cc", "#include \"testing/files.h\"\n#include \"console/screen.h\"\n", 0},
      {"testing/x.cc", "#include \"tests/process.h\"\n#include \"fuzz/checks.h\"\n", 2},
      {"fuzz/x.cc", "#include \"testing/files.h\"\n#include \"app/hourbar/run.h\"\n", 0},
      {"fuzz/x.cc", "#include \"tests/process.h\"\n", 1},
      {"tests/x_test.cc", "#include \"fuzz/checks.h\"\n#include \"testing/ansi_emulator.h\"\n", 0},
      {"tests/x.cc", "#include \"tests/process.h\"\n#include \"app/hourgraph/options.h\"\n", 0},
      {"tests/x_test.cc", "#include \"doc/x.h\"\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(upwardIncludes(c.path, c.text).size(), c.found) << c.path;
}

TEST(Layering, NoFolderIncludesAHigherOne) {
  const fs::path root = HOURBAR_SOURCE_DIR;
  int scanned = 0;
  std::vector<std::string> found;
  std::vector<std::string> folders;
  for (const auto& [folder, layer] : kLayer) folders.push_back(folder);
  for (const auto& [folder, others] : kHelpers) folders.push_back(folder);
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension();
      if (ext != ".h" && ext != ".cc") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string path = entry.path().lexically_relative(root).generic_string();
      for (std::string& include : upwardIncludes(path, text.str())) found.push_back(include);
      ++scanned;
    }
  }
  EXPECT_GT(scanned, 50);
  for (const std::string& include : found)
    ADD_FAILURE() << "includes a higher folder, the other program, a higher helper folder or the console: " << include;
}

}  // namespace
