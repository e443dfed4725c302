// One run of the generation stage: the tables, the threads, the chunks
// drawn, formatted and compressed, and the output they go to.
#pragma once

#include "failure.h"
#include "plan/runPlan.h"
#include "randomStream.h"

// Writes the dataset (or the part of it) that plan describes, drawing its
// numbers from numbers: this process's rand() on one thread, or the
// generator's copies on plan.threads. Fails (status 2) when the run's
// buffers, tables or compressors cannot be allocated (nothing at the output
// changed), the output cannot be created or written, or a piece cannot be
// compressed (what the run created removed).
failure writeDataset(const runPlan& plan, numberOrigin numbers);
