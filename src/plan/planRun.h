// Making the run plan: from the run request, then from the domain file's
// cardinalities.
#pragma once

#include <cstdint>
#include <string>

#include "failure.h"
#include "plan/runPlan.h"

// The plan of what the request decides: where the output goes, in which
// format and compression, which records, which header. Fails (status 1) on
// options that do not go together, or a dataset of more cells than the
// stream's 64-bit positions number.
failure planFromRequest(uint32_t numberOfAttributes, uint64_t numberOfRecords, const std::string& filename,
                        const std::string& fileCardAttrs, const runRequest& request, runPlan& plan);

// The rest of the plan, from the cardinality table: fails on no attributes
// (status 1), a cardinality outside its distribution's range (status 2), or
// an output that is the domain file (status 2).
failure planAttributes(const uint32_t* sizeofAttrDomains, runPlan& plan);


// The columns' names and types, once the cardinalities are known: fails
// (status 1) on a name or type that cannot be used, or a label file that
// cannot be read or holds too few labels. Throws std::bad_alloc.
failure planColumns(runPlan& plan);
