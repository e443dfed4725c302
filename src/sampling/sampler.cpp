// The samplers of a run's distributions and the runs of attributes that share one.

#include "sampling/sampler.h"

#include <cstdint>

cellSampler makeCellSampler(const attributeColumns& columns)
{
    cellSampler made;
    made.attributes = columns.cardinalities.size();
    made.samplerOf.resize(made.attributes);
    made.sameAhead.resize(made.attributes);
    for (const distributionEntry* entry : distributionRegistry()) {
        if (entry->fromAttribute) continue;
        const valueSampler* sampler = nullptr;
        for (size_t i = 0; i < made.attributes; ++i) {
            if (columns.distributions[i].entry != entry) continue;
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
        while (columns.distributions[before].entry->fromAttribute) before = (before + made.attributes - 1) % made.attributes;
        made.samplerOf[i] = made.samplerOf[before];
    }
    // Each roll-up after the roll-up that it is made from, if any.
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
            made.rollups.push_back({chain[k], from, columns.cardinalities[chain[k]], columns.cardinalities[from]});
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
        for (size_t r = 0; r < records; ++r)
            to[r * attributes] = rollupValue(from[r * attributes], step.cardinality, step.fromCardinality);
    }
}
