// The stages of dataset generation that the run sequence calls: the reader
// of the domain file, the sampler of one linear value, and the generation
// stage that writes the dataset.
#pragma once

#include <cstdint>

#include "plan/runPlan.h"
#include "run.h"

// Fills cardAttrs with the first numberOfAttributes integers of the domain
// file. Ends the process (status 2) when the file cannot be opened or read,
// or ends or holds something else before that many integers were read.
void parseAttributesDomainFile(const char* fileAttrDomains, uint32_t* cardAttrs, uint32_t numberOfAttributes);

// One value from 1 to cardAttribute (1 to 46340), value k with weight k,
// drawn with one call of rand().
int distrNonUniforme(int cardAttribute);

// Where the numbers of plan's run come from: the generator's copies where
// they reproduce this process's own rand(), else rand() itself, on one thread.
numberOrigin numberOriginOf(const runPlan& plan);

// Writes the dataset (or the part of it) that plan describes, telling
// notices what the run has to say on the way. Returns 0; ends the process on
// failure (status 2).
int generateDataset(const runPlan& plan, const runNotices& notices);
