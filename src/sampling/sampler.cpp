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
