#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/gzip_input.h"
#include "base/owned_fd.h"
#include "base/resolve_path.h"

namespace base {

// The UTF-8 byte-order mark that an editor may put at the start of a log.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `bytes` (the start of a log, or its first line) without a byte-order mark
// at its start: the one rule every reader and the recognition follow.
std::string_view withoutByteOrderMark(std::string_view bytes);

// A log's open file descriptor, closed when destroyed.
using LogFile = OwnedFd;

// Closes the log now.
void closeLog(LogFile& log);

// How a log is opened.
struct LogOpening {
  std::string shown;           // the log's name in messages
  bool waitForWriter = false;  // a FIFO: wait until a writer has opened it (as cat does)
};

// Opens the log `path` for reading, resolved under the rule for directories
// others can write (base/resolve_path.h): a link or directory another user
// planted there is not followed. Only a regular file or a FIFO is a log,
// and there a FIFO only of the running user, root or the directory's owner
// ("CALLERS.LOG is a FIFO of another user in a directory others can
// write"); a FIFO is read without waiting for a writer unless `how` asks
// to. Failures, naming the log by `how.shown`: a missing file is a
// file-not-found failure ("CALLERS.LOG not found"), a device or socket
// "CALLERS.LOG is not a regular file or a FIFO", anything else an
// input/output failure "CALLERS.LOG cannot be read: REASON" with the reason
// as its detail.
LogFile openLog(const char* path, const LogOpening& how);

// A log's name resolved once (resolvePath) for opening later, perhaps on
// another thread: the directory its last component stands in, shared by the
// logs resolved in one directory, that component's name there and what it
// was when resolved (nothing when it was not there).
struct ResolvedLog {
  std::shared_ptr<const LogFile> directory;
  struct stat directoryInfo {};
  std::string base;
  std::optional<struct stat> existing;
};

// `where` (resolved from a name) kept as a ResolvedLog: sharing the
// directory of `sibling` when that is the same directory (`where`'s
// descriptor closed), else with a descriptor of its own.
ResolvedLog keepResolved(ResolvedPath&& where, const ResolvedLog* sibling);

// The current directory, as the directory a name without a slash is
// resolved in (its `base` empty); without a directory when it cannot be
// opened.
ResolvedLog currentDirectory();

// The log `name` (one component, neither "." nor "..") in the directory of
// `sibling`, resolved there as resolvePath resolves the last component in
// its directory, when it is a regular file, a FIFO, a device or socket, or
// not there; nothing for a link, a directory and any failure, for
// resolvePath to resolve in full.
std::optional<ResolvedLog> resolveBeside(const ResolvedLog& sibling, const std::string& name);

// Opens the log resolved as `where` as openLog opens a name it has resolved,
// with the same failures; `info`, when given, takes the open file's fstat.
LogFile openResolvedLog(const ResolvedLog& where, const LogOpening& how, struct stat* info = nullptr);

// The descriptor a log operand's name stands for: "-" and /dev/stdin
// standard input, /dev/fd/N descriptor N (as bash's process substitution
// names it); else -1.
int descriptorOfName(const std::string& name);

// The log operand `name`: a descriptor's name reads a copy of that
// descriptor (so that closing the log leaves it alone; failing as the
// input/output failure "standard input cannot be read: REASON", or "'NAME'
// cannot be read: REASON"); any other name is opened by openLog, shown as
// base::quotedName shows it, a FIFO waiting for its writer.
LogFile openLogOperand(const std::string& name);

// A folder's entries, listed from its directory descriptor.
struct FolderListing {
  LogFile folder;                  // the folder, open for the opens of its files
  std::vector<std::string> names;  // its entries but "." and "..", in byte order
};

// The entries of the folder named `shown`, resolved as `where` under the
// rule of resolvePath, read from its descriptor; failures: "'DIR': REASON"
// as input/output failures (the reason their detail).
FolderListing listFolder(const std::string& shown, const ResolvedPath& where);

// A folder's file opened for reading, or why it is not read.
struct FolderFile {
  LogFile file;             // fd -1 when not opened
  struct stat info {};      // the open file's fstat, when opened
  std::string why;          // "a symbolic link", "a folder (not entered)", "not a regular file", a reason
  bool unreadable = false;  // it could not be opened or looked at (not for a link)
};

// The file `name` of the folder `folderFd`, opened without following a link
// and without waiting (a FIFO, a device), fstat'ed: only a regular file is
// kept open.
FolderFile openFolderFile(int folderFd, const std::string& name);

// Up to `size` bytes read from `fd` (fewer at its end), which then go back
// in as the head; a read error is the input/output failure "'FILE' cannot be
// read: REASON", a file that shrank while it was read "'FILE' changed while
// it was read" (the name as base::quotedName shows it).
std::string readHead(int fd, std::size_t size, std::string_view fileName);

// Reads on from where the regular file `fd` stands into `bytes` until they
// are `size` bytes (at most the file's size when it was opened, from its
// start), its memory reused; a file that ends before is the input/output
// failure "'FILE' changed while it was read", a read error "'FILE' cannot be
// read: REASON", `bytes` then holding what was read.
void readFileUpTo(int fd, std::uint64_t size, std::string& bytes, std::string_view fileName);

// Which bytes end a line of a log: LF (a CR before it belonging to the line
// end) for every log, and for the callers log also a CR alone and the
// Ctrl-Z that ends it.
enum class LineEnds { lf, crLfOrCtrlZ };

// One log being read: its open file, the gzip reader of its stream when it
// is compressed, the plain bytes already taken from it for recognition
// (`head`, read before the rest), where its reading starts and, for a
// reading that goes on later, where the last complete line ends. It is the
// one owner of all of these; byteSource hands out what a reader reads.
//
// A one-shot reading reads the file from where it stands to its end, a last
// line without its line end counted as a line; or, with `headIsAll`, a
// small regular file read whole into `head` at once, nothing but its head. A reading that goes on later
// (holdBackUnfinishedLine) reads a plain regular file from `start` up to
// the end of its last complete line, `end`, and leaves an unfinished last
// line for the next reading (readOnFromEnd), so that a line still being
// written is read once, when its line end has come.
struct LogInput {
  LogFile file;
  std::unique_ptr<GzipReader> gzip;
  std::string head;                  // plain bytes taken already; for a plain file, those at `start`
  std::string shown;                 // the log's name in messages
  std::uint64_t start = 0;           // with `positioned`: the file's offset where the reading starts
  bool positioned = false;           // read at offsets from `start` (a regular file), not where it stands
  std::optional<std::uint64_t> end;  // a reading that goes on: the end of the last complete line
  bool headIsAll = false;            // a plain file's bytes all in `head`: nothing more is read from the file
};

// The bytes `input` hands its reader: the head, then (unless the head is
// all) the file (through its gzip reader when compressed), from `start` and
// up to `end` when so set.
ByteSource byteSource(const LogInput& input);

// Where the last complete line of the plain regular file `fd` ends, from
// offset `start` on: after its last line end by `ends`; `start` when it has
// none. Nothing for a file that is not regular. A read error is the
// input/output failure "'FILE': REASON".
std::optional<std::uint64_t> endOfCompleteLines(int fd, std::uint64_t start, LineEnds ends, std::string_view shown);

// Makes `input`, a plain file, a reading that goes on later: read at
// offsets from where its head started, up to the end of its last complete
// line by `ends`, its head dropped (it is read again there); false, and
// `input` left as it was, for a compressed log and a file that is no
// regular one (read whole, as a one-shot reading).
bool holdBackUnfinishedLine(LogInput& input, LineEnds ends);

// The next reading of `input` (one holdBackUnfinishedLine made): from where
// the last one stopped, up to the end of the last complete line now.
void readOnFromEnd(LogInput& input, LineEnds ends);

}  // namespace base
