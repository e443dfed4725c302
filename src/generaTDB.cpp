#include "generaTDB.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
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
// thread into a buffer of its own, and the chunks are written in order.
constexpr uint64_t chunkCells = uint64_t{1} << 18;
// Numbers of the stream are drawn ahead in blocks of this many.
constexpr size_t drawBlock = 1024;
// When every triangle total is below this, values are looked up by casuale
// rather than computed: for cardinalities up to 90, the square root would
// cost more than the rest of a cell.
constexpr uint32_t lookedUpCasuale = 4096;

static_assert(std::endian::native == std::endian::little, "the value texts keep their length in the top byte");

// What every chunk needs, shared read-only by the threads.
struct cellFormat {
    uint32_t numberOfAttributes;
    // Triangle total and remainderMagic of each attribute, repeated
    // cyclically for drawBlock entries past the last attribute, so that a
    // block of cells starting at any attribute reads them in one sweep.
    const uint32_t* totals;
    const uint64_t* magics;
    const uint8_t* smallValues;  // valueOfCasuale of every casuale below lookedUpCasuale, or null
    const uint64_t* texts;   // per value: its digits and a comma, the length in the top byte
    size_t widest;           // the longest of those texts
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

// Draws the cells [first, first + count) of the run and writes their text to
// out; returns the length of the text. The values live only block by block.
size_t produceCells(const cellFormat& format, numberSource& source, uint64_t first, uint64_t count, char* out)
{
    const uint32_t numberOfAttributes = format.numberOfAttributes;
    const uint64_t* const texts = format.texts;
    uint32_t numAttr = static_cast<uint32_t>(first % numberOfAttributes);
    char* text = out;
    uint32_t numbers[drawBlock];
    uint32_t cell[drawBlock];
    while (count > 0) {
        const size_t block = count < drawBlock ? static_cast<size_t>(count) : drawBlock;
        drawNumbers(source, numbers, block);
        // Two passes over the block: the values first, then their text. Kept
        // apart, the two loops run far faster than one that does both.
        const uint32_t* totals = format.totals + numAttr;
        const uint64_t* magics = format.magics + numAttr;
        if (format.smallValues != nullptr) {
            for (size_t k = 0; k < block; ++k)
                cell[k] = format.smallValues[remainderOf(numbers[k], totals[k], magics[k]) + 1];
        } else {
#pragma GCC unroll 2
            for (size_t k = 0; k < block; ++k)
                cell[k] = valueOfCasuale(remainderOf(numbers[k], totals[k], magics[k]) + 1);
        }
        for (size_t done = 0; done < block;) {
            size_t run = std::min<size_t>(block - done, numberOfAttributes - numAttr);
#pragma GCC unroll 4
            for (size_t k = 0; k < run; ++k) {
                uint64_t word = texts[cell[done + k]];
                memcpy(text, &word, sizeof word);
                text += word >> 56;
            }
            done += run;
            numAttr += static_cast<uint32_t>(run);
            if (numAttr == numberOfAttributes) {
                text[-1] = '\n';
                numAttr = 0;
            }
        }
        count -= block;
    }
    return static_cast<size_t>(text - out);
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
    const uint64_t first = chunk * chunkCells;
    const uint64_t cellsHere = std::min(chunkCells, work.cells - first);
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

void checkCardinalities(const uint32_t* cardAttrs, uint32_t numberOfAttributes)
{
    for (uint32_t i = 0; i < numberOfAttributes; ++i) {
        if (cardAttrs[i] < 1 || cardAttrs[i] > largestCardinality) {
            fprintf(stderr, "Attribute %u: cardinality %d is outside the range 1 to %u\n", i + 1,
                    static_cast<int>(cardAttrs[i]), largestCardinality);
            exit(2);
        }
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
    const uint64_t chunks = (cells + chunkCells - 1) / chunkCells;

    chunkWork work;
    work.cells = cells;
    work.firstNumber = uint64_t{firstRecord} * numberOfAttributes;
    const bool libc = !(settings.allowJumpAhead && streamMatchesLibc(settings.seed, 4096));
    unsigned threads = 1;
    if (!libc) {
        threads = settings.threads != 0 ? settings.threads : usableCores();
        threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(chunks, 1)));
    }

    // Everything the run needs is allocated before writing begins.
    const uint32_t widestValue = *std::max_element(sizeofAttrDomains, sizeofAttrDomains + numberOfAttributes);
    std::vector<uint32_t> totals;
    std::vector<uint64_t> magics;
    std::vector<uint64_t> texts;
    std::string header;
    chunkPool pool;
    try {
        totals.resize(size_t{numberOfAttributes} + drawBlock);
        magics.resize(size_t{numberOfAttributes} + drawBlock);
        texts.resize(size_t{widestValue} + 1);
        if (settings.shards == 0 || settings.shard == 1) header = headerLine(numberOfAttributes);
        work.sources.resize(threads);
        work.positions.resize(threads);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }

    for (size_t i = 0; i < totals.size(); ++i) {
        totals[i] = triangleTotal(sizeofAttrDomains[i % numberOfAttributes]);
        magics[i] = remainderMagic(totals[i]);
    }
    size_t widest = 0;
    for (uint32_t valore = 1; valore <= widestValue; ++valore) {
        char digits[8] = {};
        size_t length = static_cast<size_t>(std::to_chars(digits, digits + 6, valore).ptr - digits);
        digits[length++] = ',';
        digits[7] = static_cast<char>(length);
        memcpy(&texts[valore], digits, sizeof digits);
        widest = std::max(widest, length);
    }
    uint8_t smallValues[lookedUpCasuale] = {};
    const bool lookUp = triangleTotal(widestValue) < lookedUpCasuale;
    for (uint32_t casuale = 1; lookUp && casuale < lookedUpCasuale; ++casuale)
        smallValues[casuale] = static_cast<uint8_t>(valueOfCasuale(casuale));
    const cellFormat format{numberOfAttributes, totals.data(), magics.data(), lookUp ? smallValues : nullptr,
                            texts.data(), widest};
    work.format = &format;

    try {
        // A chunk's text, and room for the last value's full word past its end.
        pool = allocateChunkPool(threads, static_cast<size_t>(std::min(cells, chunkCells)) * widest + sizeof(uint64_t));
    } catch (const std::bad_alloc&) {
        outOfMemory();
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
    datasetOutput output;
    progressLine progress;
    chunkMaker maker;
    chunkDeliverer deliverer;
    try {
        maker = [&](unsigned thread, uint64_t chunk, char* out) { return makeChunk(work, thread, chunk, out); };
        deliverer = [&](uint64_t chunk, const char* data, size_t size) {
            if (int failed = writeOutput(output, data, size)) return failed;
            progress.cellsWritten += std::min(chunkCells, cells - chunk * chunkCells);
            progress.bytesWritten += size;
            return 0;
        };
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }

    output = openOutput(filename, settings.toStdout, settings.sync);
    int error = 0;
    try {
        beginOutput(output);
        startProgress(progress, cells, numberOfAttributes);
        error = writeOutput(output, header.data(), header.size());
        if (error == 0) {
            progress.bytesWritten += header.size();
            error = runChunks(pool, threads, chunks, maker, deliverer);
        }
    } catch (const std::bad_alloc&) {
        // Should anything still allocate and fail, on whichever thread.
        stopProgress(progress);
        reportOutOfMemory();
        abandonOutput(output);
    }
    stopProgress(progress);
    if (error != 0) failOutput(output, error);
    finishOutput(output);
    return 0;
}
