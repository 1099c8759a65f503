#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/charset.h"

namespace console {

// Standard output when it is not the terminal: the texts of print and print
// line, buffered, line ends as CR LF.
struct StdoutEcho {
  int fd = -1;          // -1: nothing is echoed
  bool broken = false;  // a write failed or stalled; nothing more is written
  std::string buffer;
  bool regularFile = false;      // writes never stall: no poll needed
  bool socket = false;           // written with send(MSG_DONTWAIT)
  bool characterDevice = false;  // e.g. /dev/null: whole buffers once poll says it takes bytes
  bool screenLines = false;      // a dumb terminal: the screen-only lines (the graph) too
  bool glyphs = false;           // a dumb terminal: the texts' bytes sent as glyphs of `charset`
  Charset charset = Charset::utf8;
  int stallTimeoutMs = 2000;  // a reader that takes nothing for this long breaks the echo
};

// The coarse monotonic clock in nanoseconds: the echo's stall timeout and
// the console's frame rate are measured on it.
std::int64_t nowNs();

// Makes `echo` the buffered echo on `fd`, written as the file type fstat
// tells asks for (as a pipe when fstat fails).
void openStdoutEcho(StdoutEcho& echo, int fd);

// Takes how `echo` is written from the file type in `mode`: a regular file or
// block device, a socket, a character device, else a pipe.
void setOutputKind(StdoutEcho& echo, mode_t mode);

// Whether `echo` writes anything (it has a descriptor and is not broken).
inline bool echoOpen(const StdoutEcho& echo) { return echo.fd >= 0 && !echo.broken; }

// Writes all of `bytes` to the echo's descriptor without ever hanging on it:
// a reader that takes nothing for the stall timeout, or any write error (a
// closed pipe, a full disk), marks the echo broken and the rest is dropped.
void writeGuarded(StdoutEcho& echo, std::string_view bytes);

// Adds `bytes` to the echo's buffer, writing the buffer first when they do
// not fit (and bytes larger than the buffer at once).
void echoBytes(StdoutEcho& echo, std::string_view bytes);

// Writes what the buffer holds.
void flushEcho(StdoutEcho& echo);

}  // namespace console
