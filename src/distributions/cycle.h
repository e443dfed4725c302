// The cycle distribution: the values of 1..c round robin over the records of
// the whole dataset, record r (from 1) getting ((r - 1) mod c) + 1.
#pragma once

struct distributionEntry;
extern const distributionEntry cycleDistribution;
