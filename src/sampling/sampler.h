// The values of a run's cells, block by block: each block of numbers goes to
// the samplers of the attributes' distributions, one call for each run of
// consecutive attributes that follow the same distribution (with every
// attribute alike, one call per block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "distributions/distribution.h"
#include "distributions/follow.h"
#include "distributions/rollup.h"

// Numbers of the stream are drawn, and turned into values and text, in blocks
// of at most this many cells.
constexpr size_t drawBlock = 1024;

struct cellSampler {
    size_t attributes = 0;
    // The samplers of the distributions that some attribute follows.
    std::vector<std::unique_ptr<valueSampler>> samplers;
    // Per attribute: its distribution's sampler, and how many attributes from
    // it on (the first after the last coming next) follow that one too;
    // SIZE_MAX when every attribute does.
    std::vector<const valueSampler*> samplerOf;
    std::vector<size_t> sameAhead;
    // The roll-ups and follow items, each after the one it is made from
    // where that is one too; empty when no attribute is one.
    struct rollup {
        size_t attribute, from;
        uint32_t cardinality, fromCardinality;
        bool marked;  // only the cells that the sampler marked (followMark) take the value, of follow:K:P
    };
    std::vector<rollup> rollups;
    // The same items in the order that fillRollups fills them in, step by
    // step: each step's items are made from attributes drawn or filled in
    // before it. A step's follow items that take K's value as it is (their
    // cardinality is K's) are filled in one pass over all the cells, where
    // they are enough of the record to pay for it: takenFrom then holds, for
    // tableCells cells from a record's first, the cell whose value each one
    // takes where it follows (its K's), and each other cell's own; empty
    // when the step makes no such pass. The step's other items are filled a
    // column at a time.
    struct fillStep {
        std::vector<rollup> columns;
        std::vector<uint32_t> takenFrom;
    };
    std::vector<fillStep> fillSteps;
    size_t tableCells = 0;  // whole records, at least a block's worth
};

// Makes the samplers of the attributes' distributions; the roll-ups and
// follow items must name attributes 1..N and form no cycle. Throws
// std::bad_alloc.
cellSampler makeCellSampler(const attributeColumns& columns);

// Fills in the roll-ups and the marked cells of the follow items of records
// whole records (from a record's first cell), their other values drawn.
void fillRollups(const cellSampler& sampler, uint32_t* values, size_t records);

// The values of count cells (at most drawBlock) from their numbers, the first
// cell being number cell of the dataset (from 0), of attribute index first.
inline void sampleBlock(const cellSampler& sampler, uint64_t cell, size_t first, const uint32_t* numbers,
                        uint32_t* values, size_t count)
{
    while (count > 0) {
        const size_t run = sampler.sameAhead[first] < count ? sampler.sameAhead[first] : count;
        sampler.samplerOf[first]->sample(cell, first, numbers, values, run);
        cell += run;
        numbers += run;
        values += run;
        count -= run;
        if (count == 0) break;
        // A run that ends before the block does is shorter than a record
        // (some attribute has another sampler): no division.
        first += run;
        if (first >= sampler.attributes) first -= sampler.attributes;
    }
}
