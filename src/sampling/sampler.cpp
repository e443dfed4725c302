// The samplers of a run's distributions and the runs of attributes that share one.

#include "sampling/sampler.h"

#include <algorithm>
#include <cstdint>

cellSampler makeCellSampler(const attributeColumns& columns)
{
    cellSampler made;
    made.attributes = columns.cardinalities.size();
    made.samplerOf.resize(made.attributes);
    made.sameAhead.resize(made.attributes);
    // The entry whose sampler draws each attribute: its own, or one that
    // draws its cells too.
    std::vector<const distributionEntry*> drawnBy(made.attributes);
    for (size_t i = 0; i < made.attributes; ++i) drawnBy[i] = columns.distributions[i].entry;
    for (const distributionEntry* entry : distributionRegistry()) {
        if (entry->alsoDraws == nullptr) continue;
        if (std::none_of(drawnBy.begin(), drawnBy.end(), [&](const distributionEntry* e) { return e == entry; })) continue;
        for (const distributionEntry*& by : drawnBy)
            if (by == entry->alsoDraws) by = entry;
    }
    for (const distributionEntry* entry : distributionRegistry()) {
        if (entry->makeSampler == nullptr) continue;
        const valueSampler* sampler = nullptr;
        for (size_t i = 0; i < made.attributes; ++i) {
            if (drawnBy[i] != entry) continue;
            if (sampler == nullptr) {
                made.samplers.push_back(entry->makeSampler(columns, drawBlock));
                sampler = made.samplers.back().get();
            }
            made.samplerOf[i] = sampler;
        }
    }
    // A roll-up's number is drawn by the sampler of the attribute before it
    // that is none (its value then filled in), so that the roll-ups do not
    // cut the runs of attributes that share a sampler.
    for (size_t i = 0; i < made.attributes; ++i) {
        size_t before = i;
        while (columns.distributions[before].entry->makeSampler == nullptr)
            before = (before + made.attributes - 1) % made.attributes;
        made.samplerOf[i] = made.samplerOf[before];
    }
    // Each roll-up or follow item after the one that it is made from, if any.
    std::vector<bool> placed(made.attributes);
    for (size_t i = 0; i < made.attributes; ++i) {
        std::vector<size_t> chain;
        for (size_t at = i; columns.distributions[at].entry->fromAttribute && !placed[at];
             at = columns.distributions[at].parameter - 1) {
            chain.push_back(at);
            placed[at] = true;
        }
        for (size_t k = chain.size(); k-- > 0;) {
            const size_t from = columns.distributions[chain[k]].parameter - 1;
            made.rollups.push_back({chain[k], from, columns.cardinalities[chain[k]], columns.cardinalities[from],
                                    columns.distributions[chain[k]].entry->makeSampler != nullptr});
        }
    }
    if (made.samplers.size() == 1) {
        for (size_t& ahead : made.sameAhead) ahead = SIZE_MAX;
        return made;
    }
    // From the last attribute back, twice round, so that a run that wraps
    // past the last attribute is counted whole.
    size_t ahead = 0;
    for (size_t step = 2 * made.attributes; step-- > 0;) {
        const size_t i = step % made.attributes;
        const size_t next = (i + 1) % made.attributes;
        ahead = made.samplerOf[i] == made.samplerOf[next] ? ahead + 1 : 1;
        made.sameAhead[i] = ahead;
    }
    return made;
}

void fillRollups(const cellSampler& sampler, uint32_t* values, size_t records)
{
    const size_t attributes = sampler.attributes;
    for (const cellSampler::rollup& step : sampler.rollups) {
        uint32_t* to = values + step.attribute;
        const uint32_t* from = values + step.from;
        if (!step.marked) {
            for (size_t r = 0; r < records; ++r)
                to[r * attributes] = rollupValue(from[r * attributes], step.cardinality, step.fromCardinality);
        } else if (step.cardinality == step.fromCardinality) {
            for (size_t r = 0; r < records; ++r)
                if (to[r * attributes] >= followMark) to[r * attributes] = from[r * attributes];
        } else {
            for (size_t r = 0; r < records; ++r) {
                const uint32_t drawn = to[r * attributes];
                if (drawn >= followMark)
                    to[r * attributes] = rollupValue(from[r * attributes], step.cardinality, step.fromCardinality);
            }
        }
    }
}
