// Runs one log reader over files and prints what it met, for bench/formats:
//
//   read_log_bench [--format NAME] [--utc] FILE...
//   read_log_bench --simdjson [--format NAME] FILE
//
// Prints "lines N calls N skipped N seconds S lines/s R", the calls by
// connection, and "kernel NAME", simdjson's implementation that its run-time
// dispatch chose for this processor (the first stage of its DOM and
// On-Demand parsers, which the JSON readers use), on one line.
//
// With --simdjson it times simdjson alone on every line of the file that is
// not blank, each line copied into a padded buffer as the readers do, and
// prints one line per way, on each of simdjson's kernels that runs here
// (made its active implementation in turn, the chosen one first, parsers
// made anew): "stage1-KERNEL" (the On-Demand parser's first stage only, the
// least any reading does), "dom-KERNEL" (the DOM parser's whole parse),
// "dom-fields-KERNEL" (the DOM's reading of the fields the format's reader
// asks, ENiGMA's when it is not synchronet-json) and "on-demand-KERNEL"
// (that reading through the On-Demand parser, as the readers read), each
// with its lines, lines taken as objects and lines/s.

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
#include "base/log_input.h"
#include "board_logs/enigma_log.h"
#include "board_logs/json_line.h"
#include "board_logs/line_reader.h"
#include "board_logs/log_readers.h"
#include "board_logs/synchronet_json_log.h"

namespace {

// The file's lines that are not blank.
std::vector<std::string> nonBlankLines(const std::string& file) {
  std::vector<std::string> lines;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(file.c_str());
    return lines;
  }
  std::string pending;
  std::vector<char> block(1 << 20);
  const auto take = [&](std::string_view line) {
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) lines.emplace_back(line);
  };
  for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) {
    pending.append(block.data(), static_cast<std::size_t>(got));
    std::size_t at = 0;
    for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1)
      take(std::string_view(pending).substr(at, end - at));
    pending.erase(0, at);
  }
  take(pending);
  ::close(fd);
  return lines;
}

// Times `parse` (true when it takes the line as an object) on every line and
// prints its figures under `name`.
template <typename Parse>
void timeParse(const char* name, const std::vector<std::string>& lines, Parse parse) {
  std::size_t objects = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) objects += parse(line) ? 1 : 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s lines %zu objects %zu seconds %.3f lines/s %.0f\n", name, lines.size(), objects, seconds,
              seconds > 0 ? static_cast<double>(lines.size()) / seconds : 0.0);
}

// simdjson alone on the file's lines on `kernel`, as --simdjson prints it.
void timeSimdjsonOn(const simdjson::implementation* kernel, const std::vector<std::string>& lines, bool synchronet) {
  const board_logs::JsonKernelScope scope(kernel);
  const std::string suffix = "-" + kernel->name();
  std::string padded;
  const auto pad = [&](const std::string& line) {
    padded.assign(line);
    padded.append(simdjson::SIMDJSON_PADDING, ' ');
  };
  simdjson::ondemand::parser onDemand;
  timeParse(("stage1" + suffix).c_str(), lines, [&](const std::string& line) {
    pad(line);
    simdjson::ondemand::document document;
    return onDemand.iterate(padded.data(), line.size(), padded.size()).get(document) == simdjson::SUCCESS;
  });
  simdjson::dom::parser dom;
  timeParse(("dom" + suffix).c_str(), lines, [&](const std::string& line) {
    pad(line);
    simdjson::dom::element element;
    return dom.parse(padded.data(), line.size(), false).get(element) == simdjson::SUCCESS && element.is_object();
  });
  const board_logs::JsonQuery& query = synchronet ? board_logs::kSynchronetLogonQuery : board_logs::kEnigmaRecordQuery;
  board_logs::JsonFields fields;
  board_logs::JsonLine domLine;
  timeParse(("dom-fields" + suffix).c_str(), lines,
            [&](const std::string& line) { return board_logs::readJsonFieldsDom(domLine, line, query, fields); });
  board_logs::JsonLine onDemandLine;
  timeParse(("on-demand" + suffix).c_str(), lines,
            [&](const std::string& line) { return board_logs::readJsonFields(onDemandLine, line, query, fields); });
}

// simdjson alone on the file's lines on every kernel that runs here.
int timeSimdjson(const std::string& file, bool synchronet) {
  const std::vector<std::string> lines = nonBlankLines(file);
  for (const simdjson::implementation* kernel : board_logs::runnableJsonKernels())
    timeSimdjsonOn(kernel, lines, synchronet);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<app::LogFormat> format;
  bool simdjsonAlone = false;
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
    } else if (arg == "--simdjson") {
      simdjsonAlone = true;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty() || (simdjsonAlone && files.size() != 1)) {
    std::fputs(
        "usage: read_log_bench [--format NAME] [--utc] FILE...\n       read_log_bench --simdjson [--format NAME] "
        "FILE\n",
        stderr);
    return 2;
  }
  if (simdjsonAlone) return timeSimdjson(files.front(), format && *format == app::formatOfName("synchronet-json"));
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
      const std::string head = base::readHead(fd, app::kHeadSize, file);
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
    std::printf(" %s %lld", std::string(records::kConnections[c].name).c_str(), static_cast<long long>(connections[c]));
  std::printf(" kernel %s\n", std::string(board_logs::jsonKernelName()).c_str());
  return 0;
}
