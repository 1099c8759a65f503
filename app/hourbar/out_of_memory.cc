/*
 * Hooks two failure paths of the C++ runtime that share the state below. A failed operator new
 * calls onAllocationFailure, which spends the reserve on one retry and, once that is gone, sets
 * outOfMemory and throws. If a throw ends in std::terminate, onTerminate reads that flag to choose
 * between its own short report and the handler installed before it.
 */
#include "app/hourbar/out_of_memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "app/hourbar/error_report.h"
#include "base/failure.h"
#include "base/signal_cleanup.h"
#include "base/write_all.h"

namespace app {

namespace {

constexpr std::size_t kReserveSize = 64 * 1024;

void* reserve = nullptr;
bool outOfMemory = false;
const int* runStep = nullptr;
std::terminate_handler previousTerminate = nullptr;

void onAllocationFailure() {
  if (reserve != nullptr) {
    std::free(reserve);
    reserve = nullptr;
    return;  // the allocation is tried again
  }
  outOfMemory = true;
  throw std::bad_alloc();
}

// Reached only when memory was too short even for the exception: the error
// report without the console, then the exit.
[[noreturn]] void onTerminate() {
  if (!outOfMemory) {
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
  }
  base::runCleanupHooks();
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X",
                static_cast<unsigned>(runStep != nullptr ? *runStep : 0) & 0xFFFFu,
                static_cast<unsigned>(basicErrorNumber(base::FailureKind::ioError)));
  base::writeAll(1, "Out of memory\r\n\r\n\r\nSTOP in line No line number in module HOURBAR  at address ");
  base::writeAll(1, location);
  base::writeAll(1, "\r\n");
  // With both streams on a terminal the line above was already seen, so it is repeated only when
  // one of them is redirected.
  if (isatty(2) == 0 || isatty(1) == 0) base::writeAll(2, "Out of memory\n");
  _exit(1);
}

}  // namespace

void armOutOfMemoryReport(const int* step) {
  runStep = step;
  if (reserve == nullptr) reserve = std::malloc(kReserveSize);
  std::set_new_handler(onAllocationFailure);
  const std::terminate_handler previous = std::set_terminate(onTerminate);
  // On a second call the previous handler is onTerminate itself; storing it would make onTerminate
  // call itself without end.
  if (previous != onTerminate) previousTerminate = previous;
}

}  // namespace app
