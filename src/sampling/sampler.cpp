// The samplers of a run's distributions and the runs of attributes that share one.

#include "sampling/sampler.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

namespace {

// Whether a step's follow items that take K's value as it is, so many of
// them, are filled faster in one pass over all the record's cells (about
// 1.4 instructions a cell, with AVX2's gathers) than a column each (about
// 7 a cell of the column): from a fifth of the record's attributes. Without
// AVX2 they are filled a column at a time.
bool fillInOnePass(size_t items, size_t attributes)
{
    return __builtin_cpu_supports("avx2") && 5 * items >= attributes;
}

// The items of one step (each with its step in stepOf): the pass's table
// where it pays, the columns.
void planFillStep(const cellSampler& made, const std::vector<size_t>& stepOf, size_t step,
                  cellSampler::fillStep& fill)
{
    std::vector<cellSampler::rollup> taking;
    for (const cellSampler::rollup& item : made.rollups) {
        if (stepOf[item.attribute] != step) continue;
        if (item.marked && item.cardinality == item.fromCardinality) taking.push_back(item);
        else fill.columns.push_back(item);
    }
    if (taking.empty()) return;
    if (!fillInOnePass(taking.size(), made.attributes)) {
        fill.columns.insert(fill.columns.end(), taking.begin(), taking.end());
        return;
    }
    std::vector<size_t> takenFrom(made.attributes);  // in a record
    for (size_t a = 0; a < made.attributes; ++a) takenFrom[a] = a;
    for (const cellSampler::rollup& item : taking) takenFrom[item.attribute] = item.from;
    fill.takenFrom.resize(made.tableCells);
    for (size_t cell = 0; cell < made.tableCells; ++cell) {
        const size_t attribute = cell % made.attributes;
        fill.takenFrom[cell] = static_cast<uint32_t>(cell - attribute + takenFrom[attribute]);
    }
}

// The steps of filling in the roll-ups and follow items (listed each after
// the one it is made from): an item's step is one past that of the
// attribute it is made from, that of a drawn one 0.
void planFillSteps(cellSampler& made)
{
    std::vector<size_t> stepOf(made.attributes, 0);
    size_t steps = 0;
    for (const cellSampler::rollup& item : made.rollups) {
        stepOf[item.attribute] = stepOf[item.from] + 1;
        steps = std::max(steps, stepOf[item.attribute]);
    }
    const size_t attributes = made.attributes;
    made.tableCells = (std::max(drawBlock, attributes) + attributes - 1) / attributes * attributes;
    made.fillSteps.resize(steps);
    for (size_t step = 1; step <= steps; ++step) planFillStep(made, stepOf, step, made.fillSteps[step - 1]);
}

// Where a cell follows (its sampler marked it), the value of the cell that
// takenFrom names, which is none of the cells that the pass changes: so the
// pass has no order, and 8 cells at a time gather theirs (written out: the
// compiler, tuned for any x86, leaves gathers out). Only where the
// processor has AVX2 (see fillInOnePass).
__attribute__((target("avx2"))) void takeMarked(const uint32_t* takenFrom, uint32_t* values, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i drawn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(takenFrom + i));
        const __m256i taken = _mm256_i32gather_epi32(reinterpret_cast<const int*>(values), from, 4);
        // The mark is the sign bit, which is what the blend reads.
        const __m256 kept = _mm256_blendv_ps(_mm256_castsi256_ps(drawn), _mm256_castsi256_ps(taken),
                                             _mm256_castsi256_ps(drawn));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), _mm256_castps_si256(kept));
    }
    for (; i < count; ++i)
        if (values[i] >= followMark) values[i] = values[takenFrom[i]];
}

void fillColumn(const cellSampler::rollup& step, size_t attributes, uint32_t* values, size_t records)
{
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

// The samplers of the attributes: each attribute's entry, or the one that
// draws its cells too, makes one sampler for all the attributes it draws.
void makeSamplers(const attributeColumns& columns, cellSampler& made)
{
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
}

// Each roll-up or follow item after the one that it is made from, if any.
void orderRollups(const attributeColumns& columns, cellSampler& made)
{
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
}

// How many attributes from each on share its sampler: from the last
// attribute back, twice round, so that a run that wraps past the last
// attribute is counted whole.
void countSameAhead(cellSampler& made)
{
    if (made.samplers.size() == 1) {
        for (size_t& ahead : made.sameAhead) ahead = SIZE_MAX;
        return;
    }
    size_t ahead = 0;
    for (size_t step = 2 * made.attributes; step-- > 0;) {
        const size_t i = step % made.attributes;
        const size_t next = (i + 1) % made.attributes;
        ahead = made.samplerOf[i] == made.samplerOf[next] ? ahead + 1 : 1;
        made.sameAhead[i] = ahead;
    }
}

}  // namespace

cellSampler makeCellSampler(const attributeColumns& columns)
{
    cellSampler made;
    made.attributes = columns.cardinalities.size();
    made.samplerOf.resize(made.attributes);
    made.sameAhead.resize(made.attributes);
    makeSamplers(columns, made);
    orderRollups(columns, made);
    planFillSteps(made);
    countSameAhead(made);
    return made;
}

void fillRollups(const cellSampler& sampler, uint32_t* values, size_t records)
{
    const size_t cells = records * sampler.attributes;
    for (const cellSampler::fillStep& step : sampler.fillSteps) {
        for (const cellSampler::rollup& column : step.columns) fillColumn(column, sampler.attributes, values, records);
        if (step.takenFrom.empty()) continue;
        for (size_t done = 0; done < cells; done += sampler.tableCells)
            takeMarked(step.takenFrom.data(), values + done, std::min(cells - done, sampler.tableCells));
    }
}
