#pragma once

#include "app/hourbar/options.h"
#include "base/failure.h"
#include "console/console.h"

namespace app {

// The stop notice's location for a run that stopped at run step `step`
// with a failure of `kind`: "SSSS:EEEE", the step and the classic BASIC error
// number in upper-case hexadecimal.
std::string stopLocation(int step, base::FailureKind kind);

// The error report: the failure's line, its control bytes shown as
// base::quotedName shows them (also on standard error unless that is
// the terminal shown on), the line about a colour bulletin without a name
// when `options` asks for one, then the stop notice on standard output and,
// on a terminal, the key wait. Returns the exit status, 1.
int reportFailure(const base::Failure& failure, const RunOptions& options, int step,
                  console::Console& console);

}  // namespace app
