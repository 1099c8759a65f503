#pragma once

#include "app/hourbar/options.h"
#include "base/failure.h"
#include "console/console.h"

namespace app {

// The classic BASIC error number hourbar's stop notice gives for a kind (53
// file not found, 11 division by zero for no calls, 6 overflow, 13 type
// mismatch, 5 illegal function call, 57 device I/O error; 5 for a usage
// error).
int basicErrorNumber(base::FailureKind kind);

// The stop notice's location for a run that stopped at run step `step`
// with a failure of `kind`: "SSSS:EEEE", the step and the classic BASIC error
// number in upper-case hexadecimal.
std::string stopLocation(int step, base::FailureKind kind);

// The error report: the failure's line, its control bytes shown as
// base::quotedName shows them (also on standard error unless that is
// the terminal shown on), the line about a colour bulletin without a name
// when `options` asks for one, then the stop notice on standard output and,
// on a terminal, the key wait. Returns the exit status, 1.
int reportFailure(const base::Failure& failure, const RunOptions& options, int step, console::Console& console);

}  // namespace app
