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
// SVG) of a tally without calls is a failure.
std::vector<OutputFile> hourgraphOutputs(const tally::HourTally& tally, const HourgraphOptions& options);

// Whether an output named `path` is written directly instead of replaced:
// "-", /dev/stdout, /dev/stderr, or the name of a character device.
bool writtenDirectly(const std::string& path);

// Writes the outputs that are written directly, and returns the others (the
// files to replace): "-" and /dev/stdout go to standard output, /dev/stderr
// to standard error, and any other character device (/dev/null, a terminal)
// is opened and written as it is. A write that fails is a failure.
std::vector<OutputFile> writeDirectOutputs(std::vector<OutputFile> outputs);

// Replaces all `outputs` as one group: each is written beside its name under a
// temporary name and synced, then all are put in place together, so that
// whatever fails or arrives meanwhile, either every output is new or every
// old file stays as it was.
void replaceOutputs(const std::vector<OutputFile>& outputs);

// The graph on standard output: on a terminal as the colour bulletin shows
// in the terminal's charset (colours unless `colours` is false or TERM is
// unset, empty or "dumb"), otherwise the plain bulletin's text in UTF-8. A
// write that fails is a failure.
void writeGraphToStdout(const tally::HourTally& tally, const HourgraphOptions& options, bool colours);

}  // namespace app
