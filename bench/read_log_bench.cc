// Runs one log reader over files and prints what it met, for bench/formats:
//
//   read_log_bench [--format NAME] [--utc] FILE...
//
// Prints "lines N calls N skipped N seconds S lines/s R", the calls by
// connection and "kernel NAME", the simdjson kernel its run-time dispatch
// chose for this processor, on one line.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "app/hourgraph/log_formats.h"
#include "base/byte_source.h"
#include "base/failure.h"
#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"

int main(int argc, char** argv) {
  std::optional<app::LogFormat> format;
  board_logs::ReadOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--format" && i + 1 < argc) {
      format = app::formatOfName(argv[++i]);
      if (!format) {
        std::fprintf(stderr, "read_log_bench: unknown format %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--utc") {
      options.utc = true;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs("usage: read_log_bench [--format NAME] [--utc] FILE...\n", stderr);
    return 2;
  }
  app::ReadState state;
  board_logs::ReadStats stats;
  std::int64_t connections[records::kConnectionCount] = {};
  const board_logs::CallSink sink = [&](const records::CallRecord& record) {
    ++connections[static_cast<int>(record.connection)];
  };
  const auto start = std::chrono::steady_clock::now();
  try {
    for (const std::string& file : files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        std::perror(file.c_str());
        return 1;
      }
      const std::string head = board_logs::readHead(fd, app::kHeadSize, file);
      const std::optional<app::LogFormat> used =
          format ? format : app::formatOfFile(head, head.size() < app::kHeadSize, file);
      if (used) {
        base::ByteSource input;
        input.fd = fd;
        input.head = head;
        app::readCalls(*used, input, file, options, state, sink, stats);
      }
      ::close(fd);
    }
    app::finishReading(state, sink, stats);
  } catch (const base::Failure& failure) {
    std::fprintf(stderr, "read_log_bench: %s\n", failure.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("lines %lld calls %lld skipped %lld seconds %.3f lines/s %.0f", static_cast<long long>(stats.lines),
              static_cast<long long>(stats.calls), static_cast<long long>(stats.skipped), seconds,
              seconds > 0 ? static_cast<double>(stats.lines) / seconds : 0.0);
  for (std::size_t c = 0; c < records::kConnectionCount; ++c)
    std::printf(" %s %lld", std::string(records::kConnections[c].name).c_str(),
                static_cast<long long>(connections[c]));
  std::printf(" kernel %s\n", simdjson::get_active_implementation()->name().c_str());
  return 0;
}
