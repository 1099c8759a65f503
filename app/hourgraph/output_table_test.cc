#include "app/hourgraph/output_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/hourgraph/options.h"
#include "app/hourgraph/outputs.h"
#include "base/failure.h"
#include "records/call_record.h"

namespace app {
namespace {

HourgraphOptions read(std::vector<std::string> args) {
  args.insert(args.begin(), "hourgraph");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return readHourgraphOptions(static_cast<int>(args.size()), argv.data());
}

// A tally of two calls on two dates.
records::HourTally twoCalls() {
  records::HourTally tally;
  records::CallRecord call;
  call.date = {2025, 3, 4};
  call.hour = 19;
  call.minute = 15;
  countRecord(tally, call);
  call.date = {2025, 3, 5};
  call.hour = 8;
  countRecord(tally, call);
  return tally;
}

// Every output's option names its file, before a --period and after one;
// "-" is taken for standard output where its row allows it, and refused
// with a line naming the option otherwise.
TEST(OutputTable, EveryRowsOptionNamesItsFile) {
  const auto rows = outputRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string option = std::string("--") + rows[i].name;
    const HourgraphOptions options =
        read({option + "=a", "--history=h", "--period=7", option, "b", "--period=all", option + "=-"});
    for (std::size_t j = 0; j < rows.size(); ++j) {
      EXPECT_EQ(options.outputFiles[j], i == j ? "a" : "") << option;
      EXPECT_EQ(options.periods.at(0).files[j], i == j ? "b" : "") << option;
    }
    if (rows[i].toStdout) {
      EXPECT_EQ(options.periods.at(1).files[i], "-") << option;
    }
    try {
      read({option + "=/dev/stdout"});
      EXPECT_TRUE(rows[i].toStdout) << option;
    } catch (const base::Failure& failure) {
      EXPECT_FALSE(rows[i].toStdout) << option;
      EXPECT_EQ(std::string(failure.what()), option + " cannot go to standard output");
    }
    EXPECT_EQ(outputOfName(rows[i].name), i);
    const std::vector<std::string> words = hourgraphOptionWords();
    EXPECT_NE(std::find(words.begin(), words.end(), option + "="), words.end()) << option;
  }
  EXPECT_EQ(outputOfName("bulletin"), std::nullopt);
}

// --help lists the outputs in the order of their rows, one after another,
// each its option and text on lines that fit in 79 columns.
TEST(OutputTable, HelpListsEveryRowInItsOrder) {
  const std::string help = hourgraphHelp();
  std::string entries;
  for (const OutputRow& row : outputRows()) {
    std::string entry = "      --" + std::string(row.name) + "=FILE";
    if (entry.size() < 23) {
      entry.append(23 - entry.size(), ' ');
    } else {
      entry.append(1, '\n').append(23, ' ');
    }
    entries += entry + std::string(row.help) + "\n";
  }
  EXPECT_NE(help.find("is standard output, for one output at most):\n" + entries + "      --board=NAME"),
            std::string::npos);
  for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
}

// The outputs come out in the order of their places to be written, each
// its row's writer's bytes; the checks go by the order of their other places.
TEST(OutputTable, OutputsAreWrittenAndCheckedInTheirRowsOrders) {
  const auto rows = outputRows();
  HourgraphOptions options;
  for (std::size_t i = 0; i < rows.size(); ++i) options.outputFiles[i] = std::to_string(i) + ".out";
  const records::HourTally tally = twoCalls();
  const std::vector<OutputFile> outputs = hourgraphOutputs(tally, options);
  ASSERT_EQ(outputs.size(), rows.size());
  for (std::size_t place = 0; place < rows.size(); ++place) {
    const std::size_t row = outputsInWriteOrder()[place];
    EXPECT_EQ(rows[row].writtenAt, place);
    EXPECT_EQ(outputs[place].path, options.outputFiles[row]);
    // (The web page bears the second it was drawn at.)
    if (std::string_view(rows[row].name) != "html") {
      EXPECT_EQ(outputs[place].bytes, outputBytes(rows[row], tally, options)) << rows[row].name;
    }
  }
  const std::vector<OutputOption> checked = outputOptions(options);
  ASSERT_EQ(checked.size(), rows.size());
  for (std::size_t place = 0; place < rows.size(); ++place) {
    EXPECT_EQ(checked[place].row->checkedAt, place);
    EXPECT_EQ(checked[place].row, &rows[outputsInCheckOrder()[place]]);
  }
}

// A tally without calls: every output that needs calls fails, saying why,
// the others are drawn.
TEST(OutputTable, ATallyWithoutCallsIsDrawnOnlyByTheOutputsThatNeedNone) {
  records::HourTally tally;
  tally.excluded = 3;
  const HourgraphOptions options;
  for (const OutputRow& row : outputRows()) {
    try {
      const std::string bytes = outputBytes(row, tally, options);
      EXPECT_FALSE(row.needsCalls) << row.name;
      EXPECT_FALSE(bytes.empty()) << row.name;
    } catch (const base::Failure& failure) {
      EXPECT_TRUE(row.needsCalls) << row.name;
      EXPECT_EQ(failure.kind, base::FailureKind::noCalls) << row.name;
      EXPECT_EQ(std::string(failure.what()), "no calls to draw: the filters left out all 3") << row.name;
    }
  }
}

}  // namespace
}  // namespace app
