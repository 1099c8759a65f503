/*
 * Finds, opens and reads logs, and works out how much of a growing file is ready to be consumed. A
 * path is first resolved to an open directory and a base name, kept in a ResolvedLog, and the file
 * is then opened through that directory. A LogInput holds the head already read and, once
 * positioned, a range of offsets, which byteSource passes to the read loop. For a growing file,
 * holdBackUnfinishedLine sets that range first and readOnFromEnd then moves it forward.
 */
#include "base/log_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/failure.h"
#include "base/quoted_name.h"

namespace base {

// Input shorter than the mark, empty included, comes back unchanged, because substr clamps its
// length.
std::string_view withoutByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

void closeLog(LogFile& log) { log = LogFile(); }

namespace {

[[noreturn]] void cannotRead(const LogOpening& how, int err) {
  const std::string reason = systemErrorText(err);
  throw Failure(FailureKind::ioError, how.shown + " cannot be read: " + reason, reason);
}

[[noreturn]] void notFound(const LogOpening& how) {
  throw Failure(FailureKind::fileNotFound, how.shown + " not found", systemErrorText(ENOENT));
}

// "'NAME': REASON", the reason its detail.
[[noreturn]] void cannotReadNamed(std::string_view shown, int err) {
  const std::string reason = systemErrorText(err);
  throw Failure(FailureKind::ioError, quotedName(shown) + ": " + reason, reason);
}

// A log is a regular file or a FIFO: a device (/dev/zero, a terminal) or a
// socket could be read for ever.
void requireLogKind(const LogOpening& how, mode_t mode) {
  if (S_ISDIR(mode)) cannotRead(how, EISDIR);
  if (!S_ISREG(mode) && !S_ISFIFO(mode))
    throw Failure(FailureKind::ioError, how.shown + " is not a regular file or a FIFO");
}

// Waits until the FIFO `fd`, opened without waiting, has had a writer: its
// first bytes or its end are there. A signal that ends the run ends the wait
// with it; a stop and continue, or a handled signal, waits on.
void waitForWriter(const LogOpening& how, int fd) {
  pollfd wanted{fd, POLLIN, 0};
  for (;;) {
    // No timeout. A hangup counts as ready too, although only POLLIN is asked for, so a writer
    // that left without writing ends the wait.
    const int ready = ::poll(&wanted, 1, -1);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) cannotRead(how, errno);
  }
}

}  // namespace

LogFile openLog(const char* path, const LogOpening& how) {
  return openResolvedLog(keepResolved(resolvePath(path, how.shown + " cannot be read: "), nullptr), how);
}

ResolvedLog keepResolved(ResolvedPath&& where, const ResolvedLog* sibling) {
  ResolvedLog kept;
  kept.directoryInfo = where.directory;
  kept.base = std::move(where.base);
  kept.existing = where.existing;
  // Device and inode together identify a directory however its path was spelled, so logs in one
  // directory share one descriptor. Only without such a sibling is it taken out of `where`.
  if (sibling != nullptr && sibling->directory && sibling->directoryInfo.st_dev == where.directory.st_dev &&
      sibling->directoryInfo.st_ino == where.directory.st_ino) {
    kept.directory = sibling->directory;
  } else {
    kept.directory = std::make_shared<const LogFile>(where.releaseDirectory());
  }
  return kept;
}

ResolvedLog currentDirectory() {
  ResolvedLog here;
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return here;
  auto directory = std::make_shared<const LogFile>(fd);
  if (::fstat(fd, &here.directoryInfo) == 0) here.directory = std::move(directory);
  return here;
}

// Looks a plain entry name up in the sibling's open directory. Nullopt means that this way cannot
// answer (a slash, a link, a directory, an error); a result with `existing` empty means that the
// name is not there, which openResolvedLog reports as not found.
std::optional<ResolvedLog> resolveBeside(const ResolvedLog& sibling, const std::string& name) {
  if (!sibling.directory || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return std::nullopt;
  ResolvedLog resolved;
  resolved.directory = sibling.directory;
  resolved.directoryInfo = sibling.directoryInfo;
  resolved.base = name;
  // The entry itself, whatever it is, as resolvePath looks at it.
  const int fd = openInDirectory(sibling.directory->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return resolved;
    return std::nullopt;
  }
  const LogFile entry(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) return std::nullopt;
  resolved.existing = info;
  return resolved;
}

// The kind is checked twice: on the earlier stat, so that a known device is not opened at all, and
// on the open descriptor, since the name may stand for something else by then. `info`, when given,
// receives the later stat.
LogFile openResolvedLog(const ResolvedLog& where, const LogOpening& how, struct stat* info) {
  if (!where.existing) notFound(how);
  requireLogKind(how, where.existing->st_mode);
  // Opened from its directory without following a link, and without
  // waiting: not at the open of a FIFO, nor of a device that took the name
  // meanwhile.
  const int fd = openInDirectory(where.directory->fd, where.base, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) notFound(how);
    cannotRead(how, errno);
  }
  LogFile log(fd);
  struct stat own {};
  struct stat& st = info != nullptr ? *info : own;
  if (::fstat(fd, &st) != 0) cannotRead(how, errno);
  requireLogKind(how, st.st_mode);
  // A FIFO is read for as long as its writer holds it open: only one of a
  // user no other user's run has to trust.
  if (S_ISFIFO(st.st_mode) && !trustedIn(st.st_uid, where.directoryInfo))
    throw Failure(FailureKind::ioError, how.shown + " is a FIFO of another user in a directory others can write");
  // Comes after the ownership check above, so that a FIFO about to be refused never holds up the
  // run.
  if (S_ISFIFO(st.st_mode) && how.waitForWriter) waitForWriter(how, fd);
  // A regular file needs no change of its flags: O_NONBLOCK does nothing there.
  if (S_ISREG(st.st_mode)) return log;
  // With O_NONBLOCK left on, a read while the FIFO's writer pauses would fail with EAGAIN instead
  // of waiting.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) cannotRead(how, errno);
  return log;
}

// Gives -1 for a name to be opened as a path. At most four digits are taken, so `fd` cannot
// overflow: "/dev/fd/12" goes 0, 1, 12, while "/dev/fd/" and "/dev/fd/12345" give -1.
int descriptorOfName(const std::string& name) {
  if (name == "-" || name == "/dev/stdin") return 0;
  const std::string prefix = "/dev/fd/";
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
    return -1;
  int fd = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

LogFile openLogOperand(const std::string& name) {
  const int given = descriptorOfName(name);
  if (given < 0) return openLog(name.c_str(), {quotedName(name), true});
  // A duplicate leaves the given descriptor open for its other users; numbering from 3 keeps it
  // off the standard streams.
  const int fd = ::fcntl(given, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    const std::string reason = systemErrorText(errno);
    const std::string shown = name == "-" ? std::string("standard input") : quotedName(name);
    throw Failure(FailureKind::ioError, shown + " cannot be read: " + reason, reason);
  }
  return LogFile(fd);
}

FolderListing listFolder(const std::string& shown, const ResolvedPath& where) {
  FolderListing listing;
  listing.folder = LogFile(openResolvedDirectory(where, quotedName(shown) + ": "));
  // The entries are read from a descriptor of its own, so that the folder's
  // stays open for the opens of its files.
  const int readFd = ::fcntl(listing.folder.fd, F_DUPFD_CLOEXEC, 3);
  if (readFd < 0) cannotReadNamed(shown, errno);
  DIR* dir = ::fdopendir(readFd);
  if (dir == nullptr) {
    // Kept first because close may change errno. The close is needed since fdopendir takes over
    // the descriptor only when it succeeds.
    const int err = errno;
    ::close(readFd);
    cannotReadNamed(shown, err);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) cannotReadNamed(shown, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") listing.names.emplace_back(name);
  }
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

// Gives the reason for a file it does not take in `why` instead of throwing, so the caller can go
// on with other names. `unreadable` marks system errors, not entries passed over for their kind.
FolderFile openFolderFile(int folderFd, const std::string& name) {
  FolderFile opened;
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
  const int fd = openInDirectory(folderFd, name, flags);
  if (fd < 0) {
    const int err = errno;
    opened.why = err == ELOOP ? "a symbolic link" : systemErrorText(err);
    opened.unreadable = err != ELOOP;
    return opened;
  }
  LogFile file(fd);
  struct stat& st = opened.info;
  if (::fstat(fd, &st) != 0) {
    opened.why = systemErrorText(errno);
    opened.unreadable = true;
  } else if (S_ISDIR(st.st_mode)) {
    opened.why = "a folder (not entered)";
  } else if (!S_ISREG(st.st_mode)) {
    opened.why = "not a regular file";
  } else {
    opened.file = std::move(file);
  }
  return opened;
}

std::string readHead(int fd, std::size_t size, std::string_view fileName) {
  ByteSource source;
  source.fd = fd;
  std::optional<std::string> head = readUpTo(source, size);
  if (!head) {
    if (source.shrank)
      throw Failure(FailureKind::ioError, quotedName(fileName) + " changed while it was read",
                    "changed while it was read");
    throw Failure(FailureKind::ioError, quotedName(fileName) + " cannot be read: " + systemErrorText(errno));
  }
  return std::move(*head);
}

// `size` is the total wanted, counting what `bytes` already holds: with 100 held and 250 asked
// for, 150 are read.
void readFileUpTo(int fd, std::uint64_t size, std::string& bytes, std::string_view fileName) {
  std::size_t got = bytes.size();
  if (got >= size) return;
  bytes.resize(static_cast<std::size_t>(size));
  while (got < bytes.size()) {
    const std::optional<std::size_t> n = readFile(fd, bytes.data() + got, bytes.size() - got);
    if (!n || *n == 0) {
      const int err = errno;
      // Cut back to the bytes really read, so that the zero fill of resize does not pass for file
      // content.
      bytes.resize(got);
      if (!n) throw Failure(FailureKind::ioError, quotedName(fileName) + " cannot be read: " + systemErrorText(err));
      throw Failure(FailureKind::ioError, quotedName(fileName) + " changed while it was read",
                    "changed while it was read");
    }
    got += *n;
  }
}

// The gzip reader is only borrowed, so `input` has to outlive the source.
ByteSource byteSource(const LogInput& input) {
  ByteSource source;
  source.fd = input.headIsAll ? -1 : input.file.fd;
  source.gzip = input.gzip.get();
  source.head = input.head;
  if (input.positioned) {
    source.positioned = true;
    source.offset = input.start;
    if (input.end) source.limit = *input.end;
  }
  return source;
}

// Searches backwards in blocks of up to 4096 bytes and returns the offset just behind the last
// line end. With start 0, size 10000 and the last newline at 5000, the block from 5904 has none,
// the block from 1808 has it at i = 3193, and the result is 5001. No line end gives `start`.
std::optional<std::uint64_t> endOfCompleteLines(int fd, std::uint64_t start, LineEnds ends, std::string_view shown) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::uint64_t end = static_cast<std::uint64_t>(st.st_size);
  char block[4096];
  while (end > start) {
    const std::uint64_t from = end - std::min<std::uint64_t>(sizeof block, end - start);
    const std::optional<std::size_t> n = readFile(fd, block, static_cast<std::size_t>(end - from), from);
    if (!n) cannotReadNamed(shown, errno);
    if (*n < end - from) {  // the file shrank: read what it holds now
      end = from + *n;
      continue;
    }
    for (std::size_t i = *n; i > 0; --i) {
      const char c = block[i - 1];
      if (c == '\n' || (ends == LineEnds::crLfOrCtrlZ && (c == '\r' || c == '\x1a'))) return from + i;
    }
    end = from;
  }
  return start;
}

bool holdBackUnfinishedLine(LogInput& input, LineEnds ends) {
  if (input.gzip || input.headIsAll) return false;
  if (input.positioned) return true;
  const off_t at = ::lseek(input.file.fd, 0, SEEK_CUR);
  if (at < 0 || static_cast<std::uint64_t>(at) < input.head.size()) return false;
  // The head's bytes were already read from the file: at position 500 with a head of 400, the
  // input began at 100.
  const std::uint64_t start = static_cast<std::uint64_t>(at) - input.head.size();
  const std::optional<std::uint64_t> end = endOfCompleteLines(input.file.fd, start, ends, input.shown);
  if (!end) return false;
  // The range covers the head's bytes again, so keeping the head would deliver them twice.
  input.head.clear();
  input.positioned = true;
  input.start = start;
  input.end = end;
  return true;
}

// After a range of 0 to 5001, a file whose last newline is now at 5060 gives 5001 to 5061. With no
// new complete line both offsets are equal and the range is empty.
void readOnFromEnd(LogInput& input, LineEnds ends) {
  input.head.clear();
  if (input.end) input.start = *input.end;
  input.end = endOfCompleteLines(input.file.fd, input.start, ends, input.shown);
}

}  // namespace base
