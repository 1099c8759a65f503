#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/layout.h"
#include "records/hour_tally.h"

namespace app {

struct HourgraphOptions;

// One output hourgraph writes: its option, its line in --help, its writer
// and its traits. An output is the index of its row in outputRows(); the
// options, --help, the checks of the files and the writing all go by the rows.
struct OutputRow {
  // The option that names its file, --NAME=FILE (a literal: getopt takes it).
  const char* name = nullptr;
  // What it is, as --help says it after "--NAME=FILE", on one line.
  std::string_view help;
  // Its bytes, drawn from `tally` as `options` ask (board name, ASCII); the
  // failures of a tally it cannot draw.
  std::string (*write)(const records::HourTally& tally, const HourgraphOptions& options) = nullptr;
  // It draws calls: a tally without calls is a failure before its writer runs.
  bool needsCalls = true;
  // It may go to standard output ("-" or /dev/stdout).
  bool toStdout = true;
  // Its place in the order the outputs are checked and resolved in, and
  // named in by a message about two of them (the order they came to the
  // tool in): 0 for the first.
  std::size_t checkedAt = 0;
  // Its place in the order the outputs are drawn and written in.
  std::size_t writtenAt = 0;
};

// Every output, a row each, in the order --help lists them.
std::span<const OutputRow> outputRows();

// The rows' indices in the order their outputs are checked in (checkedAt).
std::span<const std::size_t> outputsInCheckOrder();

// The rows' indices in the order their outputs are written in (writtenAt).
std::span<const std::size_t> outputsInWriteOrder();

// The bytes of `row`'s output for `tally` and `options`: its writer's, or,
// when it needs calls and the tally has none, the failure saying whether the
// filters left out everything or every record was dated after tomorrow.
std::string outputBytes(const OutputRow& row, const records::HourTally& tally, const HourgraphOptions& options);

// The output whose option is --`name`, or nothing.
std::optional<std::size_t> outputOfName(std::string_view name);

// A file name for each output, indexed by its row (empty when not named).
using OutputFiles = std::vector<std::string>;

// Every output's file name empty.
OutputFiles noOutputFiles();

// The graph's text for the options, for board logs with the connection lines
// instead of the speeds; a tally without calls is a failure saying whether
// the filters left out everything or every record was dated after tomorrow.
graph::GraphLines graphLines(const records::HourTally& tally, const HourgraphOptions& options);

}  // namespace app
