#pragma once

namespace app {

// Makes running out of memory end in the error report wherever it happens:
// a reserve is set aside and given back at the first failed allocation, so
// that the std::bad_alloc can be thrown and reported as usual; where even
// that cannot be (memory so short that the exception itself cannot be
// made), the program ends without abort: the signal cleanup hooks run, the
// "Out of memory" line and the stop notice for run step `*step` go to
// standard output and standard error, and the exit status is 1. `step` must
// live as long as the run. Safe to call more than once.
void armOutOfMemoryReport(const int* step);

}  // namespace app
