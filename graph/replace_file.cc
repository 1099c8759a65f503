#include "graph/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "app/failure.h"
#include "app/signal_cleanup.h"

namespace graph {

namespace {

// Bytes gathered before a write.
constexpr std::size_t kBufferSize = 64 * 1024;

// Links followed before giving up with ELOOP, as the system does.
constexpr int kMaxLinks = 40;

// The temporary files alive at this moment, removed by the signal handlers.
// Plain fixed arrays: the handler may only read them and call unlink.
constexpr int kSlots = 8;
constexpr std::size_t kPathSize = 4096;
char tempPaths[kSlots][kPathSize];
volatile std::sig_atomic_t slotUsed[kSlots];

void unlinkTempFiles() {
  for (int i = 0; i < kSlots; ++i)
    if (slotUsed[i]) unlink(tempPaths[i]);
}

// A table slot holding `path`, or -1 when the table is full or the path too
// long for it (then a signal may leave that one file behind).
int registerTempPath(const std::string& path) {
  app::addCleanupHook(unlinkTempFiles);
  if (path.size() >= kPathSize) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!slotUsed[i]) {
      std::memcpy(tempPaths[i], path.c_str(), path.size() + 1);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slotUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

void unregisterTempPath(int slot) {
  if (slot >= 0) slotUsed[slot] = 0;
}

// SIGINT, SIGTERM and SIGHUP held back while a temporary file comes into
// being or goes away, so that the table always names exactly the files there.
struct FatalSignalsBlocked {
  sigset_t previous;
  FatalSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, &previous);
  }
  ~FatalSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  FatalSignalsBlocked(const FatalSignalsBlocked&) = delete;
  FatalSignalsBlocked& operator=(const FatalSignalsBlocked&) = delete;
};

[[noreturn]] void failCreate(const ReplaceFile& file, int err) {
  throw app::Failure(app::FailureKind::ioError,
                     "Cannot create " + file.name + ": " + app::systemErrorText(err));
}

[[noreturn]] void failWrite(const ReplaceFile& file, int err) {
  throw app::Failure(app::FailureKind::ioError,
                     "Cannot write " + file.name + ": " + app::systemErrorText(err));
}

// The directory part of `path` with its final slash, "" for a bare name.
std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters or digits that differ from call to call and process to process.
std::string randomSuffix() {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state = static_cast<std::uint64_t>(now.tv_nsec) ^
            (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
            (static_cast<std::uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15ull;
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    suffix += kAlphabet[state % (sizeof kAlphabet - 1)];
  }
  return suffix;
}

void writeAll(ReplaceFile& file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(file.fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      failWrite(file, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void flushBuffer(ReplaceFile& file) {
  writeAll(file, file.buffer.data(), file.buffer.size());
  file.buffer.clear();
}

}  // namespace

ReplaceFile::~ReplaceFile() {
  if (fd >= 0) close(fd);
  if (!tempName.empty()) {
    FatalSignalsBlocked blocked;
    unlink(tempName.c_str());
    unregisterTempPath(cleanupSlot);
  }
}

void createReplaceFile(ReplaceFile& file, const std::string& name) {
  file.name = name;

  // The file that will be replaced: the name itself, or what its chain of
  // symbolic links ends in (each relative link read from the link's own
  // directory), so that the links stay as they are.
  std::string target = name;
  bool exists = false;
  struct stat old {};
  for (int links = 0;; ++links) {
    if (lstat(target.c_str(), &old) != 0) {
      if (errno != ENOENT) failCreate(file, errno);
      break;
    }
    if (!S_ISLNK(old.st_mode)) {
      if (S_ISDIR(old.st_mode)) failCreate(file, EISDIR);
      exists = true;
      break;
    }
    if (links == kMaxLinks) failCreate(file, ELOOP);
    std::string link(kPathSize, '\0');
    const ssize_t size = readlink(target.c_str(), link.data(), link.size());
    if (size < 0) failCreate(file, errno);
    if (static_cast<std::size_t>(size) >= link.size()) failCreate(file, ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(size));
    target = link.front() == '/' ? link : directoryOf(target) + link;
  }
  file.target = target;

  const std::string prefix = directoryOf(target) + "." + baseOf(target) + ".";
  for (int attempt = 0;; ++attempt) {
    const std::string tempName = prefix + randomSuffix();
    FatalSignalsBlocked blocked;
    // Mode 0666 less the umask, as any newly created file gets.
    const int fd = open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      failCreate(file, errno);
    }
    file.fd = fd;
    file.tempName = tempName;
    file.cleanupSlot = registerTempPath(tempName);
    break;
  }

  if (exists) {
    // The new file takes the old one's owner where the system lets us (root,
    // or a group we belong to) and its permission bits in any case.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      if (fchown(file.fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away: the new file keeps our ownership.
      }
    }
    if (fchmod(file.fd, old.st_mode & 07777) != 0) failCreate(file, errno);
  }
  file.buffer.reserve(kBufferSize);
}

void writeBytes(ReplaceFile& file, std::string_view bytes) {
  if (file.fd < 0) failWrite(file, EBADF);
  file.buffer.append(bytes);
  if (file.buffer.size() >= kBufferSize) flushBuffer(file);
}

void finish(ReplaceFile& file) {
  if (file.fd < 0) failWrite(file, EBADF);
  flushBuffer(file);
  if (fsync(file.fd) != 0) failWrite(file, errno);
  const int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0) failWrite(file, errno);
}

void commit(ReplaceFile& file) {
  if (file.fd >= 0 || file.tempName.empty()) failWrite(file, EBADF);
  {
    FatalSignalsBlocked blocked;
    if (rename(file.tempName.c_str(), file.target.c_str()) != 0) failWrite(file, errno);
    file.tempName.clear();
    unregisterTempPath(file.cleanupSlot);
    file.cleanupSlot = -1;
  }
  // The rename itself made durable; a directory that cannot be synced (some
  // file systems refuse) leaves the file replaced all the same.
  const std::string directory = directoryOf(file.target);
  const int dirFd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace graph
