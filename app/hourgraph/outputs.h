#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/hourgraph/log_plan.h"
#include "app/hourgraph/options.h"
#include "base/replace_file.h"
#include "records/hour_tally.h"

namespace app {

// A file to be replaced and its new bytes.
struct OutputFile {
  std::string path;  // as the user gave it
  std::string bytes;
};

// The bytes of every output file the options ask for, each by its row's
// writer (outputBytes), in the order they are written in (OutputRow::writtenAt);
// the first one's failure is the failure (a tally without calls for an output
// that needs calls, a week bulletin without a call of readable date).
std::vector<OutputFile> hourgraphOutputs(const records::HourTally& tally, const HourgraphOptions& options);

// An output the options name, resolved once before anything is written.
struct OutputTarget {
  std::string option;                          // "--text", for messages
  std::string path;                            // as the user gave it
  int stream = -1;                             // "-" and /dev/stdout: 1, /dev/stderr: 2, else -1
  std::unique_ptr<base::ResolvedPath> device;  // a character device (/dev/null, a terminal), written as it is
  std::unique_ptr<base::ReplaceFile> file;     // else the file it replaces
};

// Writes each output of `outputs` whose target (matched by path) is a
// standard stream or a device, and returns the others (the files to
// replace) in their order. A device is opened from its resolved directory
// without following a link, and written only when it is still the device
// resolved ("Cannot open NAME: REASON" otherwise); a write that fails is a
// failure.
std::vector<OutputFile> writeDirectOutputs(const std::vector<OutputTarget>& targets, std::vector<OutputFile> outputs);

// The output files the options name (text, ansi, json, svg, ...), each
// resolved once under the link rule (base/resolve_path.h) to a standard
// stream, a character device or the file it will replace, nothing created. Failures: a name that cannot be
// replaced ("Cannot create NAME: REASON"), and as a usage failure an output
// that is the same file (device and inode, or directory and name while it is
// not there yet) as a log being read (standard input when it is a file) or
// as another output: "--text=X is the same file as the log Y", "--json=X
// and --svg=Y are the same file".
// `logs` holds every log the run reads (a folder's logs one by one), each
// with the file it is as it was resolved or opened.
std::vector<OutputTarget> resolveOutputs(const HourgraphOptions& options, const std::vector<LogIdentity>& logs);

// The history that options.historyFile names, followed to its file by the
// outputs' link rules, nothing created. Failures: a name that cannot be
// followed ("Cannot create NAME: REASON"), and as a usage failure a history
// that is the same file as a log read (`logs` as for resolveOutputs), an
// output of `targets`, or standard output or error: "--history=X is the same
// file as the log Y", "--text=Y and --history=X are the same file".
std::unique_ptr<base::ReplaceFile> resolveHistory(const HourgraphOptions& options, const std::vector<LogIdentity>& logs,
                                                  const std::vector<OutputTarget>& targets);

// Replaces every resolved target by its bytes of `outputs` (matched by path)
// as one group: each is written beside its name under a temporary name and
// synced, then all are put in place together, so that whatever fails or
// arrives meanwhile, either every output is new or every old file stays as it
// was. Waits at most `lockTimeoutSeconds` for another run's lock.
void replaceOutputs(std::vector<OutputTarget>& targets, const std::vector<OutputFile>& outputs, int lockTimeoutSeconds);

// Writes `bytes` to standard output; a write that fails (closed, full, a
// pipe without reader) is the input/output failure "standard output: REASON".
void writeStdout(const std::string& bytes);

// The graph on standard output: on a terminal as the colour bulletin shows
// in the terminal's charset (colours unless `colours` is false or TERM is
// unset, empty or "dumb"), otherwise the plain bulletin's text in UTF-8. A
// write that fails is a failure.
void writeGraphToStdout(const records::HourTally& tally, const HourgraphOptions& options, bool colours);

}  // namespace app
