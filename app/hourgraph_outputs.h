#pragma once

#include <string>
#include <vector>

#include "app/hourgraph_options.h"
#include "tally/hour_tally.h"

namespace app {

// A file to be replaced and its new bytes.
struct OutputFile {
  std::string path;  // as the user gave it
  std::string bytes;
};

// The bytes of every output file the options ask for. A graph (text, colour,
// SVG) or a week bulletin of a tally without calls is a failure, and so is a
// week bulletin without a call of readable date.
std::vector<OutputFile> hourgraphOutputs(const tally::HourTally& tally, const HourgraphOptions& options);

// Replaces all `outputs` as one group: each is written beside its name under a
// temporary name and synced, then all are put in place together, so that
// whatever fails or arrives meanwhile, either every output is new or every
// old file stays as it was.
void replaceOutputs(const std::vector<OutputFile>& outputs);

// The graph on standard output: on a terminal as the colour bulletin shows
// (colours unless `colours` is false), otherwise the plain bulletin's text;
// UTF-8 either way. A write that fails is a failure.
void writeGraphToStdout(const tally::HourTally& tally, const HourgraphOptions& options, bool colours);

}  // namespace app
