#include "generaTDB.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chunkPipeline.h"
#include "datasetOutput.h"
#include "progress.h"
#include "randomStream.h"

namespace {

bool isBlank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

[[noreturn]] void domainFileFault(const char* name, uint32_t attribute, const char* what)
{
    fprintf(stderr, "Malformed domain file %s: attribute %u: %s\n", name, attribute, what);
    exit(2);
}

[[noreturn]] void domainFileUnreadable(const char* name, uint32_t attribute, int error)
{
    fprintf(stderr, "Cannot read the file: %s: %s (at attribute %u)\n", name, strerror(error), attribute);
    exit(2);
}

// Bytes of the file as a message shows them: printable ASCII as it is, every
// other byte (and the backslash, so that the escapes stay unambiguous) escaped
// as \xEF or \\.
std::string shownBytes(const std::string& bytes)
{
    std::string shown;
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// The word that stands where an integer was expected: what was read so far
// and the rest of the word, at most 24 bytes.
[[noreturn]] void notAnInteger(FILE* file, const char* name, uint32_t attribute, std::string text, int ch)
{
    while (ch != EOF && !isBlank(ch) && text.size() < 24) {
        text += static_cast<char>(ch);
        ch = getc_unlocked(file);
    }
    if (ferror(file)) domainFileUnreadable(name, attribute, errno);
    std::string what = "found \"" + shownBytes(text) + "\" where an integer was expected";
    domainFileFault(name, attribute, what.c_str());
}

// Some editors begin a UTF-8 file with a byte-order mark; it is skipped. A
// file that begins with only part of one holds no integer there.
void skipByteOrderMark(FILE* file, const char* name)
{
    const char mark[] = "\xEF\xBB\xBF";
    std::string read;
    for (int ch = getc_unlocked(file); ch != EOF; ch = getc_unlocked(file)) {
        if (static_cast<char>(ch) != mark[read.size()]) {
            if (read.empty()) {
                ungetc(ch, file);
                return;
            }
            notAnInteger(file, name, 1, read, ch);
        }
        read += static_cast<char>(ch);
        if (read.size() == 3) return;
    }
    if (ferror(file)) domainFileUnreadable(name, 1, errno);
    if (!read.empty()) notAnInteger(file, name, 1, read, EOF);
}

// Reads one integer as "%d" does (blanks, an optional sign, decimal digits),
// which must end at white space or at the end of the file: a number that runs
// on into other text ("2.5", "1e3", "2,5") is no cardinality.
int32_t readCardinality(FILE* file, const char* name, uint32_t attribute)
{
    int ch;
    do ch = getc_unlocked(file);
    while (isBlank(ch));
    if (ch == EOF) {
        if (ferror(file)) domainFileUnreadable(name, attribute, errno);
        domainFileFault(name, attribute, "the file ends before its cardinality");
    }
    std::string text;
    bool negative = false;
    if (ch == '+' || ch == '-') {
        negative = ch == '-';
        text += static_cast<char>(ch);
        ch = getc_unlocked(file);
    }
    int64_t magnitude = 0;
    bool tooLarge = false;
    bool anyDigit = false;
    while (ch >= '0' && ch <= '9') {
        anyDigit = true;
        if (text.size() < 24) text += static_cast<char>(ch);
        magnitude = magnitude * 10 + (ch - '0');
        if (magnitude > INT64_C(2147483648)) {
            tooLarge = true;
            magnitude = INT64_C(2147483648) + 1;
        }
        ch = getc_unlocked(file);
    }
    if (ferror(file)) domainFileUnreadable(name, attribute, errno);
    if (!anyDigit || (ch != EOF && !isBlank(ch))) notAnInteger(file, name, attribute, text, ch);
    int64_t value = negative ? -magnitude : magnitude;
    if (tooLarge || value > INT32_MAX || value < INT32_MIN) {
        std::string what = "\"" + text + "\" is outside the range of a 32-bit integer";
        domainFileFault(name, attribute, what.c_str());
    }
    return static_cast<int32_t>(value);
}

// --- Writing -----------------------------------------------------------------

// Cells are drawn and formatted in chunks of this many, each chunk by one
// thread into a buffer of its own, and the chunks are written in order; half
// as many when values reach 7 digits or more (see wideValues), so that a
// chunk's text stays under 2 MB.
constexpr uint64_t chunkCells = uint64_t{1} << 18;
constexpr uint64_t wideChunkCells = chunkCells / 2;
// Numbers of the stream are drawn ahead in blocks of this many.
constexpr size_t drawBlock = 1024;
// When every triangle total is below this, values are looked up by casuale
// rather than computed: for cardinalities up to 90, the square root would
// cost more than the rest of a cell.
constexpr uint32_t lookedUpCasuale = 4096;

// Values from this one up are formatted as two pieces (see formatValues):
// the text of every value below it fits a word with its comma and length.
constexpr uint32_t wideValues = 1000000;

static_assert(std::endian::native == std::endian::little, "the value texts keep their length in the top byte");

// A Zipf attribute's table, as the hot loop reads it.
struct zipfLookup {
    const uint32_t* cumulative;
    const uint32_t* guide;
    unsigned guideShift;
};

// Which loop turns a block's numbers into values: one for each distribution
// when every attribute has it, one with a table that every Zipf attribute
// shares, and one that asks each cell's attribute.
enum class blockSampler : uint8_t { linear, uniform, zipf, oneZipfTable, mixed };

// What every chunk needs, shared read-only by the threads.
struct cellFormat {
    uint32_t numberOfAttributes;
    blockSampler sampler;
    // Per attribute, repeated cyclically for drawBlock entries past the last
    // attribute, so that a block of cells starting at any attribute reads
    // them in one sweep: the triangle total and remainderMagic of a linear
    // attribute, the cardinality of a uniform one; the distribution (mixed
    // only) and the table of a Zipf attribute.
    const uint32_t* totals;
    const uint64_t* magics;
    const distributionKind* kinds;
    const zipfLookup* const* zipfs;
    const uint8_t* smallValues;  // valueOfCasuale of every casuale below lookedUpCasuale, or null
    const uint64_t* texts;       // per value below wideValues: its digits and a comma, the length in the top byte
    const uint64_t* lowTexts;    // per 0..9999: its 4 digits and a comma; null when no value reaches wideValues
    size_t widest;               // the longest text of a value
};

// Where the numbers of the stream come from: this process's rand(), or the
// jump-ahead copy of its generator.
struct numberSource {
    bool libc;
    randomStream stream;
};

void drawNumbers(numberSource& source, uint32_t* out, size_t n)
{
    if (source.libc) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint32_t>(rand());
    } else {
        drawStream(source.stream, out, n);
    }
}

// The values of a block of cells whose first is of attribute numAttr.
void drawValues(const cellFormat& format, uint32_t numAttr, const uint32_t* numbers, uint32_t* cell, size_t block)
{
    const uint32_t* totals = format.totals + numAttr;
    const uint64_t* magics = format.magics + numAttr;
    switch (format.sampler) {
    case blockSampler::linear:
        if (format.smallValues != nullptr) {
            for (size_t k = 0; k < block; ++k)
                cell[k] = format.smallValues[remainderOf(numbers[k], totals[k], magics[k]) + 1];
        } else {
#pragma GCC unroll 2
            for (size_t k = 0; k < block; ++k)
                cell[k] = valueOfCasuale(remainderOf(numbers[k], totals[k], magics[k]) + 1);
        }
        break;
    case blockSampler::uniform:
        for (size_t k = 0; k < block; ++k) cell[k] = uniformValue(numbers[k], totals[k]);
        break;
    case blockSampler::oneZipfTable: {
        const zipfLookup table = *format.zipfs[0];
        for (size_t k = 0; k < block; ++k)
            cell[k] = zipfValue(table.cumulative, table.guide, table.guideShift, numbers[k]);
        break;
    }
    case blockSampler::zipf: {
        const zipfLookup* const* zipfs = format.zipfs + numAttr;
        for (size_t k = 0; k < block; ++k)
            cell[k] = zipfValue(zipfs[k]->cumulative, zipfs[k]->guide, zipfs[k]->guideShift, numbers[k]);
        break;
    }
    case blockSampler::mixed: {
        const distributionKind* kinds = format.kinds + numAttr;
        const zipfLookup* const* zipfs = format.zipfs + numAttr;
        for (size_t k = 0; k < block; ++k) {
            switch (kinds[k]) {
            case distributionKind::linear:
                cell[k] = valueOfCasuale(remainderOf(numbers[k], totals[k], magics[k]) + 1);
                break;
            case distributionKind::uniform:
                cell[k] = uniformValue(numbers[k], totals[k]);
                break;
            case distributionKind::zipf:
                cell[k] = zipfValue(zipfs[k]->cumulative, zipfs[k]->guide, zipfs[k]->guideShift, numbers[k]);
                break;
            }
        }
        break;
    }
    }
}

// Writes the text of a block's values from text on and returns its end; the
// comma after the last value of a record becomes its newline. A value from
// wideValues up (at most 10 digits) is its leading digits, from the texts
// table with the comma overwritten, then its last 4 digits and a comma.
template <bool wide>
char* formatValues(const cellFormat& format, uint32_t& numAttr, const uint32_t* cell, size_t block, char* text)
{
    const uint32_t numberOfAttributes = format.numberOfAttributes;
    const uint64_t* const texts = format.texts;
    for (size_t done = 0; done < block;) {
        size_t run = std::min<size_t>(block - done, numberOfAttributes - numAttr);
#pragma GCC unroll 4
        for (size_t k = 0; k < run; ++k) {
            const uint32_t valore = cell[done + k];
            if (!wide || valore < wideValues) {
                uint64_t word = texts[valore];
                memcpy(text, &word, sizeof word);
                text += word >> 56;
            } else {
                const uint32_t leading = valore / 10000;
                uint64_t word = texts[leading];
                memcpy(text, &word, sizeof word);
                text += (word >> 56) - 1;
                word = format.lowTexts[valore - leading * 10000];
                memcpy(text, &word, sizeof word);
                text += 5;
            }
        }
        done += run;
        numAttr += static_cast<uint32_t>(run);
        if (numAttr == numberOfAttributes) {
            text[-1] = '\n';
            numAttr = 0;
        }
    }
    return text;
}

// Draws the cells [first, first + count) of the run and writes their text to
// out; returns the length of the text. The values live only block by block.
size_t produceCells(const cellFormat& format, numberSource& source, uint64_t first, uint64_t count, char* out)
{
    uint32_t numAttr = static_cast<uint32_t>(first % format.numberOfAttributes);
    char* text = out;
    uint32_t numbers[drawBlock];
    uint32_t cell[drawBlock];
    while (count > 0) {
        const size_t block = count < drawBlock ? static_cast<size_t>(count) : drawBlock;
        drawNumbers(source, numbers, block);
        // Two passes over the block: the values first, then their text. Kept
        // apart, the two loops run far faster than one that does both.
        drawValues(format, numAttr, numbers, cell, block);
        if (format.lowTexts != nullptr) {
            text = formatValues<true>(format, numAttr, cell, block, text);
        } else {
            text = formatValues<false>(format, numAttr, cell, block, text);
        }
        count -= block;
    }
    return static_cast<size_t>(text - out);
}

// The text of every value from 1 to texts.size() - 1: the text of a value
// from 10 up is the text of its tenth with the comma turned into its last
// digit, then a comma.
void fillTexts(std::vector<uint64_t>& texts)
{
    for (uint32_t valore = 1; valore < texts.size(); ++valore) {
        if (valore < 10) {
            texts[valore] = uint64_t{2} << 56 | uint64_t{','} << 8 | static_cast<uint64_t>('0' + valore);
            continue;
        }
        const uint64_t tenth = texts[valore / 10];
        const unsigned length = static_cast<unsigned>(tenth >> 56);  // digits and comma
        const uint64_t digits = tenth & ((uint64_t{1} << (8 * (length - 1))) - 1);
        texts[valore] = uint64_t{length + 1} << 56 | uint64_t{','} << (8 * length) |
                        static_cast<uint64_t>('0' + valore % 10) << (8 * (length - 1)) | digits;
    }
}

// The per-attribute tables of a run, and the cellFormat that points into them.
struct samplingTables {
    std::vector<uint32_t> totals;
    std::vector<uint64_t> magics;
    std::vector<distributionKind> kinds;
    std::vector<const zipfLookup*> zipfs;
    std::vector<zipfTable> zipfTables;
    std::vector<zipfLookup> zipfLookups;
    std::vector<uint64_t> texts;
    std::vector<uint64_t> lowTexts;
    uint8_t smallValues[lookedUpCasuale] = {};
    cellFormat format{};
};

// One Zipf table for each cardinality and exponent, whatever the attributes
// that share it; zipfs gets each Zipf attribute's, cyclically.
void buildZipfTables(samplingTables& tables, uint32_t numberOfAttributes, const uint32_t* sizeofAttrDomains,
                     const std::vector<attributeDistribution>& distributions)
{
    std::map<std::pair<uint32_t, uint32_t>, size_t> tableOf;
    std::vector<size_t> tableOfAttribute(numberOfAttributes);
    for (uint32_t i = 0; i < numberOfAttributes; ++i) {
        if (distributions[i].kind != distributionKind::zipf) continue;
        auto [at, added] = tableOf.try_emplace({sizeofAttrDomains[i], distributions[i].zipfMilli}, tables.zipfTables.size());
        if (added) tables.zipfTables.push_back(buildZipfTable(sizeofAttrDomains[i], distributions[i].zipfMilli));
        tableOfAttribute[i] = at->second;
    }
    for (const zipfTable& table : tables.zipfTables)
        tables.zipfLookups.push_back({table.cumulative.data(), table.guide.data(), table.guideShift});
    tables.zipfs.resize(size_t{numberOfAttributes} + drawBlock, nullptr);
    for (size_t i = 0; i < tables.zipfs.size(); ++i) {
        const size_t attribute = i % numberOfAttributes;
        if (distributions[attribute].kind == distributionKind::zipf)
            tables.zipfs[i] = &tables.zipfLookups[tableOfAttribute[attribute]];
    }
}

// Fills tables for the attributes' cardinalities and distributions. Throws
// std::bad_alloc when they cannot be allocated.
void buildSamplingTables(samplingTables& tables, uint32_t numberOfAttributes, const uint32_t* sizeofAttrDomains,
                         const distributionPlan& plan)
{
    std::vector<attributeDistribution> distributions(numberOfAttributes);
    size_t kindCounts[3] = {};
    uint32_t widestLinear = 0;
    for (uint32_t i = 0; i < numberOfAttributes; ++i) {
        distributions[i] = distributionOf(plan, i);
        ++kindCounts[static_cast<size_t>(distributions[i].kind)];
        if (distributions[i].kind == distributionKind::linear)
            widestLinear = std::max(widestLinear, sizeofAttrDomains[i]);
    }
    const size_t cyclic = size_t{numberOfAttributes} + drawBlock;
    tables.totals.resize(cyclic);
    tables.magics.resize(cyclic);
    tables.kinds.resize(cyclic);
    for (size_t i = 0; i < cyclic; ++i) {
        const size_t attribute = i % numberOfAttributes;
        tables.kinds[i] = distributions[attribute].kind;
        if (tables.kinds[i] == distributionKind::linear) {
            tables.totals[i] = triangleTotal(sizeofAttrDomains[attribute]);
            tables.magics[i] = remainderMagic(tables.totals[i]);
        } else {
            tables.totals[i] = sizeofAttrDomains[attribute];
        }
    }
    const size_t zipfAttributes = kindCounts[static_cast<size_t>(distributionKind::zipf)];
    if (zipfAttributes > 0) buildZipfTables(tables, numberOfAttributes, sizeofAttrDomains, distributions);

    const uint32_t widestValue = *std::max_element(sizeofAttrDomains, sizeofAttrDomains + numberOfAttributes);
    tables.texts.resize(size_t{std::min(widestValue, wideValues - 1)} + 1);
    fillTexts(tables.texts);
    if (widestValue >= wideValues) {
        tables.lowTexts.resize(10000);
        for (uint32_t low = 0; low < 10000; ++low) {
            char digits[8] = {static_cast<char>('0' + low / 1000), static_cast<char>('0' + low / 100 % 10),
                              static_cast<char>('0' + low / 10 % 10), static_cast<char>('0' + low % 10), ','};
            memcpy(&tables.lowTexts[low], digits, sizeof digits);
        }
    }
    char widestDigits[16];
    const size_t widest = static_cast<size_t>(
        std::to_chars(widestDigits, widestDigits + sizeof widestDigits, widestValue).ptr - widestDigits) + 1;
    const bool lookUp = triangleTotal(widestLinear) < lookedUpCasuale;
    for (uint32_t casuale = 1; lookUp && casuale < lookedUpCasuale; ++casuale)
        tables.smallValues[casuale] = static_cast<uint8_t>(valueOfCasuale(casuale));

    blockSampler sampler = blockSampler::mixed;
    if (kindCounts[static_cast<size_t>(distributionKind::linear)] == numberOfAttributes) {
        sampler = blockSampler::linear;
    } else if (kindCounts[static_cast<size_t>(distributionKind::uniform)] == numberOfAttributes) {
        sampler = blockSampler::uniform;
    } else if (zipfAttributes == numberOfAttributes) {
        sampler = tables.zipfTables.size() == 1 ? blockSampler::oneZipfTable : blockSampler::zipf;
    }
    tables.format = {numberOfAttributes,
                     sampler,
                     tables.totals.data(),
                     tables.magics.data(),
                     tables.kinds.data(),
                     tables.zipfs.empty() ? nullptr : tables.zipfs.data(),
                     lookUp ? tables.smallValues : nullptr,
                     tables.texts.data(),
                     tables.lowTexts.empty() ? nullptr : tables.lowTexts.data(),
                     widest};
}

// The header line, Attr1,...,AttrN.
std::string headerLine(uint32_t numberOfAttributes)
{
    std::string line;
    char digits[16];
    for (uint32_t numAttr = 1; numAttr <= numberOfAttributes; ++numAttr) {
        line += "Attr";
        line.append(digits, std::to_chars(digits, digits + sizeof digits, numAttr).ptr);
        line += numAttr < numberOfAttributes ? ',' : '\n';
    }
    return line;
}

// The chunks of one run: chunk n holds the cells [n chunkCells, (n + 1) chunkCells)
// of the run, whose first cell is number firstNumber of the stream.
struct chunkWork {
    const cellFormat* format;
    uint64_t chunkCells;
    uint64_t cells;
    uint64_t firstNumber;
    // Each thread's copy of the stream and where it stands, relative to the
    // run's first cell.
    std::vector<numberSource> sources;
    std::vector<uint64_t> positions;
};

size_t makeChunk(chunkWork& work, unsigned thread, uint64_t chunk, char* out)
{
    numberSource& source = work.sources[thread];
    const uint64_t first = chunk * work.chunkCells;
    const uint64_t cellsHere = std::min(work.chunkCells, work.cells - first);
    // The libc stream is drawn by one thread, chunk after chunk, so it stands where it should.
    if (!source.libc) jumpStream(source.stream, first - work.positions[thread]);
    work.positions[thread] = first + cellsHere;
    return produceCells(*work.format, source, first, cellsHere, out);
}

unsigned usableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? known : 1;
}

bool wantsHeader(const runSettings& settings)
{
    switch (settings.header) {
    case headerLines::every:
        return true;
    case headerLines::none:
        return false;
    case headerLines::first:
        break;
    }
    return settings.shards == 0 || settings.shard == 1;
}

void reportOutOfMemory()
{
    fprintf(stderr, "Impossibile allocare la memoria necessaria per contenere i dati\n");
}

// Before the output is touched there is nothing to undo.
[[noreturn]] void outOfMemory()
{
    reportOutOfMemory();
    exit(2);
}

}  // namespace

void parseAttributesDomainFile(const char* fileAttrDomains, uint32_t* cardAttrs, uint32_t numberOfAttributes)
{
    FILE* file = fopen(fileAttrDomains, "r");
    if (file == nullptr) {
        fprintf(stderr, "Cannot open the file: %s\n", fileAttrDomains);
        exit(2);
    }
    if (numberOfAttributes > 0) skipByteOrderMark(file, fileAttrDomains);
    for (uint32_t i = 0; i < numberOfAttributes; ++i)
        cardAttrs[i] = static_cast<uint32_t>(readCardinality(file, fileAttrDomains, i + 1));
    fclose(file);
}

void checkCardinalities(const uint32_t* cardAttrs, uint32_t numberOfAttributes, const distributionPlan& plan)
{
    auto named = plan.named.begin();
    for (uint32_t i = 0; i < numberOfAttributes; ++i) {
        while (named != plan.named.end() && named->first < i) ++named;
        const attributeDistribution distribution =
            named != plan.named.end() && named->first == i ? named->second : plan.every;
        const uint32_t largest = largestCardinalityOf(distribution.kind);
        if (cardAttrs[i] >= 1 && cardAttrs[i] <= largest) continue;
        if (distribution.kind == distributionKind::linear)
            fprintf(stderr, "Attribute %u: cardinality %d is outside the range 1 to %u\n", i + 1,
                    static_cast<int>(cardAttrs[i]), largest);
        else
            fprintf(stderr, "Attribute %u: cardinality %d is outside the range 1 to %u of %s\n", i + 1,
                    static_cast<int>(cardAttrs[i]), largest, distributionName(distribution).c_str());
        exit(2);
    }
}

int distrNonUniforme(int cardAttribute)
{
    return static_cast<int>(sampleValue(static_cast<uint32_t>(rand()), triangleTotal(static_cast<uint32_t>(cardAttribute))));
}

void shardRecords(uint32_t numberOfRecords, uint32_t shards, uint32_t shard, uint32_t* first, uint32_t* end)
{
    *first = static_cast<uint32_t>(uint64_t{shard - 1} * numberOfRecords / shards);
    *end = static_cast<uint32_t>(uint64_t{shard} * numberOfRecords / shards);
}

int generateDataset(const char* filename, uint32_t numberOfAttributes, uint32_t numberOfRecords,
                    const uint32_t* sizeofAttrDomains, const runSettings& settings)
{
    uint32_t firstRecord = 0;
    uint32_t endRecord = numberOfRecords;
    if (settings.shards != 0) shardRecords(numberOfRecords, settings.shards, settings.shard, &firstRecord, &endRecord);
    const uint64_t cells = uint64_t{endRecord - firstRecord} * numberOfAttributes;
    const uint32_t widestValue = *std::max_element(sizeofAttrDomains, sizeofAttrDomains + numberOfAttributes);
    const uint64_t cellsOfAChunk = widestValue < wideValues ? chunkCells : wideChunkCells;
    const uint64_t chunks = (cells + cellsOfAChunk - 1) / cellsOfAChunk;

    chunkWork work;
    work.chunkCells = cellsOfAChunk;
    work.cells = cells;
    work.firstNumber = uint64_t{firstRecord} * numberOfAttributes;
    const bool libc = !(settings.allowJumpAhead && streamMatchesLibc(settings.seed, 4096));
    unsigned threads = 1;
    if (!libc) {
        threads = settings.threads != 0 ? settings.threads : usableCores();
        threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(chunks, 1)));
    }

    // Everything the run needs is allocated before writing begins.
    samplingTables tables;
    std::string header;
    chunkPool pool;
    try {
        buildSamplingTables(tables, numberOfAttributes, sizeofAttrDomains, settings.distributions);
        if (wantsHeader(settings)) header = headerLine(numberOfAttributes);
        work.sources.resize(threads);
        work.positions.resize(threads);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    const size_t widest = tables.format.widest;
    work.format = &tables.format;

    try {
        // A chunk's text, and room for the last value's full word past its end.
        pool = allocateChunkPool(threads, static_cast<size_t>(std::min(cells, cellsOfAChunk)) * widest + sizeof(uint64_t),
                                 settings.compress, settings.compressLevel);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    // Messages about the output before it is opened name it as it will be.
    datasetOutput output;
    output.name = settings.toStdout ? "(standard output)" : filename;
    // The header line is a piece of its own, made ready (compressed) before the
    // output is touched. A part with neither header nor records still gets
    // one, empty, so that a compressed part is a valid compressed file.
    if (!header.empty() || chunks == 0) {
        const char* reason = nullptr;
        bool packed = false;
        try {
            packed = packPiece(pool, header, &reason);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
        if (!packed) failCompression(output, reason);
    }

    if (libc) {
        // One stream, drawn in order from one thread; a part skips the draws before it.
        work.sources[0].libc = true;
        srand(settings.seed);
        for (uint64_t skipped = 0; skipped < work.firstNumber; ++skipped) rand();
    } else {
        randomStream start = seedStream(settings.seed);
        jumpStream(start, work.firstNumber);
        for (numberSource& source : work.sources) source = {false, start};
    }

    // Built here, as they may allocate: nothing past opening the output does.
    progressLine progress;
    chunkMaker maker;
    chunkDeliverer deliverer;
    try {
        maker = [&](unsigned thread, uint64_t chunk, char* out) { return makeChunk(work, thread, chunk, out); };
        // The header goes out with the first chunk, so that nothing is
        // written before the pipeline has set itself up.
        deliverer = [&](uint64_t chunk, const char* data, size_t size) {
            if (chunk == 0) {
                if (int failed = writeOutput(output, header.data(), header.size())) return failed;
                progress.bytesWritten += header.size();
            }
            if (int failed = writeOutput(output, data, size)) return failed;
            progress.cellsWritten += std::min(cellsOfAChunk, cells - chunk * cellsOfAChunk);
            progress.bytesWritten += size;
            return 0;
        };
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }

    output = openOutput(filename, settings.toStdout, settings.sync);
    chunkOutcome outcome;
    try {
        beginOutput(output);
        if (!settings.quiet) startProgress(progress, cells, numberOfAttributes);
        outcome = runChunks(pool, threads, chunks, maker, deliverer);
        if (outcome.writeError == 0 && outcome.compressError == nullptr && chunks == 0)
            outcome.writeError = writeOutput(output, header.data(), header.size());
    } catch (const std::bad_alloc&) {
        // Should anything still allocate and fail, on whichever thread.
        stopProgress(progress);
        reportOutOfMemory();
        abandonOutput(output);
    }
    stopProgress(progress);
    if (outcome.compressError != nullptr) failCompression(output, outcome.compressError);
    if (outcome.writeError != 0) failOutput(output, outcome.writeError);
    finishOutput(output);
    return 0;
}
