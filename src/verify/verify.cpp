// The comparison of --verify: a sink that takes the run's pieces in order,
// reads as many bytes of the files' text and compares them (a memcmp over
// each chunk), and on the first difference finds its record and field by
// counting the record ends and separators of the regenerated chunk.

#include "verify/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "parse.h"
#include "plan/planRun.h"
#include "run.h"
#include "text/shown.h"
#include "verify/fileText.h"
#include "verify/parquetByValues.h"
#include "verify/parquetCommand.h"

namespace {

// The most bytes of a field that a difference shows.
constexpr size_t shownField = 48;

// How a text format's fields are told apart: the separator, and whether a
// backslash escapes the byte after it inside quotes (JSON) or quotes are
// doubled (CSV).
struct fieldSyntax {
    char separator = ',';
    bool backslashes = false;
    bool keyed = false;  // values stand after their name and a colon (JSON)
};

fieldSyntax syntaxOf(const runPlan& plan)
{
    if (plan.format->takesDelimiter) return {plan.asked.delimiter, false, false};
    return {',', true, true};
}

// Steps over text[i] as a field's bytes go, keeping whether it is inside quotes.
struct quoteState {
    bool quoted = false;
    bool escaped = false;
    // Whether text[i] is outside quotes after the step (an unquoted byte).
    bool step(char c, const fieldSyntax& syntax)
    {
        if (escaped) {
            escaped = false;
            return false;
        }
        if (quoted && syntax.backslashes && c == '\\') {
            escaped = true;
            return false;
        }
        if (c == '"') {
            quoted = !quoted;
            return false;
        }
        return !quoted;
    }
};

// Where in the records a byte of a chunk stands: its record (from 1 in the
// whole dataset), its field (0 the key, then the attributes from 1) and where
// that field begins in the chunk.
struct fieldPlace {
    uint64_t record = 0;
    uint32_t field = 0;
    size_t start = 0;
};

fieldPlace placeInChunk(const runPlan& plan, uint64_t chunk, const char* text, size_t position)
{
    const fieldSyntax syntax = syntaxOf(plan);
    const uint64_t cell = chunk * plan.chunkCells;
    const uint32_t firstField = plan.asked.key ? 0 : 1;
    const uint32_t attribute = static_cast<uint32_t>(cell % plan.numberOfAttributes);
    fieldPlace place{plan.firstRecord + cell / plan.numberOfAttributes + 1, attribute == 0 ? firstField : attribute + 1, 0};
    quoteState quotes;
    for (size_t i = 0; i < position; ++i) {
        if (!quotes.step(text[i], syntax)) continue;
        if (text[i] == syntax.separator) {
            ++place.field;
            place.start = i + 1;
        } else if (text[i] == '\n') {
            ++place.record;
            place.field = firstField;
            place.start = i + 1;
        }
    }
    return place;
}

// The column (from 1) of a byte of the header line, and where its name begins.
fieldPlace placeInHeader(const fieldSyntax& syntax, const char* text, size_t position)
{
    fieldPlace place{0, 1, 0};
    quoteState quotes;
    for (size_t i = 0; i < position; ++i)
        if (quotes.step(text[i], syntax) && text[i] == syntax.separator) {
            ++place.field;
            place.start = i + 1;
        }
    return place;
}

// The text of the field that begins at text[start], up to its separator or
// record end (or the end of the bytes there are); in JSON its value alone.
std::string fieldText(const fieldSyntax& syntax, const char* text, size_t start, size_t size)
{
    quoteState quotes;
    size_t end = start;
    size_t valueAt = start;
    bool named = false;
    for (; end < size; ++end) {
        if (!quotes.step(text[end], syntax)) continue;
        if (text[end] == syntax.separator || text[end] == '\n') break;
        if (syntax.keyed && !named && text[end] == ':') {
            named = true;
            valueAt = end + 1;
        }
    }
    std::string_view field(text + valueAt, end - valueAt);
    if (syntax.keyed && !field.empty() && field.back() == '}') field.remove_suffix(1);
    if (field.empty()) return "an empty field";
    const bool cut = field.size() > shownField;
    return shownBytes(field.substr(0, shownField)) + (cut ? "..." : "");
}

std::string fieldName(uint32_t field)
{
    return field == 0 ? "the key" : "attribute " + std::to_string(field);
}

// The comparing sink, and what it found.
struct comparison : datasetSink {
    const runPlan& plan;
    fileText& text;
    std::vector<char> read;
    uint64_t compared = 0;      // bytes of the dataset compared and equal
    std::string difference;     // the first one, when there is one
    failure unreadable;         // a file that cannot be read or decompressed

    comparison(const runPlan& madePlan, fileText& files) : plan(madePlan), text(files) {}

    failure take(piece kind, uint64_t chunk, const char* data, size_t size) override;
    std::string placeOf(piece kind, uint64_t chunk, const char* data, size_t at) const;
    std::string offsetIn(uint64_t offset) const;
    void differ(piece kind, uint64_t chunk, const char* data, size_t size, size_t got, size_t at);
    void fellShort(piece kind, uint64_t chunk, const char* data, size_t got, const textBreak& broke);
};

// "offset 123 of data.csv", or "of the text of data.csv.zst".
std::string comparison::offsetIn(uint64_t offset) const
{
    uint64_t inFile = 0;
    const size_t file = fileAt(text, offset, inFile);
    return "offset " + std::to_string(inFile) + " of " + (text.compressor != nullptr ? "the text of " : "") +
           text.names[file];
}

// Where byte at of a piece stands in the dataset, as a difference names it.
std::string comparison::placeOf(piece kind, uint64_t chunk, const char* data, size_t at) const
{
    if (kind == piece::epilogue) return "the footer";
    if (kind == piece::header) return plan.format->groups != nullptr ? "the file's first bytes" : "the header line";
    if (plan.format->groups != nullptr) {
        const uint64_t first = plan.firstRecord + chunk * plan.groupRecords + 1;
        const uint64_t last = std::min(first + plan.groupRecords, plan.endRecord + 1) - 1;
        return "row group " + std::to_string(chunk + 1) + " (records " + std::to_string(first) + " to " +
               std::to_string(last) + ")";
    }
    const fieldPlace place = placeInChunk(plan, chunk, data, at);
    return "record " + std::to_string(place.record) + ", " + fieldName(place.field);
}

void comparison::differ(piece kind, uint64_t chunk, const char* data, size_t size, size_t got, size_t at)
{
    const std::string where = " (" + offsetIn(compared + at) + ")";
    if (plan.format->groups != nullptr || kind == piece::epilogue) {
        // Bytes that are not fields of records: the bytes themselves.
        char bytes[64];
        snprintf(bytes, sizeof bytes, "byte 0x%02X where the dataset has 0x%02X",
                 static_cast<unsigned char>(read[at]), static_cast<unsigned char>(data[at]));
        difference = placeOf(kind, chunk, data, at) + ": the file has " + bytes + where;
        return;
    }
    const fieldSyntax syntax = syntaxOf(plan);
    if (kind == piece::header) {
        const fieldPlace column = placeInHeader(syntax, data, at);
        difference = "the header line, column " + std::to_string(column.field) + ": the file has " +
                     fieldText(syntax, read.data(), column.start, got) + " where the dataset has " +
                     fieldText(syntax, data, column.start, size) + where;
        return;
    }
    const fieldPlace place = placeInChunk(plan, chunk, data, at);
    difference = "record " + std::to_string(place.record) + ", " + fieldName(place.field) + ": the file has " +
                 fieldText(syntax, read.data(), place.start, got) + " where the dataset has " +
                 fieldText(syntax, data, place.start, size) + where;
}

void comparison::fellShort(piece kind, uint64_t chunk, const char* data, size_t got, const textBreak& broke)
{
    const uint64_t offset = compared + got;
    uint64_t inFile = 0;
    const std::string& name = text.names[fileAt(text, offset, inFile)];
    if (broke.status == 2) {
        const char* what = text.compressor != nullptr ? "Cannot decompress the file: " : "Cannot read the file: ";
        unreadable = failWith(2, what + name + ": " + broke.why);
        return;
    }
    const std::string where = placeOf(kind, chunk, data, got);
    if (broke.status == 1)
        difference = "the file is unreadable past " + offsetIn(offset) + ", in " + where + ": " + broke.why;
    else
        difference = "the file is shorter than the dataset: it ends at " + offsetIn(offset) + ", in " + where +
                     ", where the dataset goes on";
}

failure comparison::take(piece kind, uint64_t chunk, const char* data, size_t size)
{
    if (read.size() < size) read.resize(size);
    size_t got = 0;
    textBreak broke;
    readFileText(text, read.data(), size, got, broke);
    if (got != 0 && memcmp(read.data(), data, got) != 0) {
        const char* mine = std::mismatch(read.data(), read.data() + got, data).first;
        differ(kind, chunk, data, size, got, static_cast<size_t>(mine - read.data()));
    } else if (got < size) {
        fellShort(kind, chunk, data, got, broke);
    }
    if (unreadable) return unreadable;
    if (!difference.empty()) return failWith(1, "");
    compared += size;
    return {};
}

// After the dataset: the files must end with it.
void checkEnd(comparison& compared)
{
    char byte = 0;
    size_t got = 0;
    textBreak broke;
    readFileText(compared.text, &byte, 1, got, broke);
    if (broke.status == 2) {
        compared.fellShort(datasetSink::piece::epilogue, 0, &byte, 0, broke);
        return;
    }
    if (got == 0 && broke.status == 0) return;
    if (got == 0) {
        // A stream whose check comes after its text (a gzip member's CRC) breaks off here.
        compared.difference = "the file is unreadable past " + compared.offsetIn(compared.compared) +
                              ", at the end of the dataset: " + broke.why;
        return;
    }
    const uint64_t records = compared.plan.endRecord - compared.plan.firstRecord;
    compared.difference = "the file is longer than the dataset: the dataset ends at " +
                          compared.offsetIn(compared.compared) + ", after its " + std::to_string(records) +
                          (records == 1 ? " record" : " records") + ", where the file goes on" +
                          (broke.status == 1 ? " (" + broke.why + ")" : "");
}

// The verdict: the first difference, and status 1; or, where there is none,
// the summary of the dataset (how it was compared, where not byte for byte,
// in brackets after it), and status 0.
int printVerdict(const runPlan& plan, const std::string& difference, uint64_t bytes, const std::string& how = "")
{
    if (!difference.empty()) {
        printf("%s\n", difference.c_str());
        return 1;
    }
    const uint64_t records = plan.endRecord - plan.firstRecord;
    printf("verified: %llu %s, %llu bytes, the dataset of this command%s\n", static_cast<unsigned long long>(records),
           records == 1 ? "record" : "records", static_cast<unsigned long long>(bytes),
           how.empty() ? "" : (" (" + how + ")").c_str());
    return 0;
}

}  // namespace

namespace {

// A comparison by bytes done: 0, or 1 with the difference; ends the process
// (status 2) on a file that cannot be read.
struct byteVerdict {
    std::string difference;
    uint64_t compared = 0;
};

byteVerdict compareBytes(const runPlan& plan, const std::vector<std::string>& files, numberOrigin numbers)
{
    // A text format is compared by its text: the pieces are made plain.
    runPlan made = plan;
    const bool text = plan.format->groups == nullptr;
    if (text) made.compressor = nullptr;
    fileText read;
    if (failure cannot = openFileText(files, text ? plan.compressor : nullptr, read)) endWith(cannot);
    comparison compared(made, read);
    const failure failed = streamDataset(made, numbers, compared);
    if (compared.unreadable) endWith(compared.unreadable);
    if (failed && compared.difference.empty()) endWith(failed);
    if (!failed) checkEnd(compared);
    if (compared.unreadable) endWith(compared.unreadable);
    return {compared.difference, compared.compared};
}

// How a Parquet file compared: its footer unreadable (not a Parquet file),
// or its first difference ("" for none), its bytes, and how it was compared.
struct parquetVerdict {
    bool readable = false;
    std::string difference;
    uint64_t bytes = 0;
    std::string byValues;  // why it was compared by its values, "" where by its bytes
};

// A Parquet file whose footer can be read: by its bytes where tarnwell wrote
// it (the fast way, and the one that tells a file of this writing), else,
// or where its bytes differ, by its values.
parquetVerdict compareParquet(const runPlan& plan, const std::string& path, numberOrigin numbers)
{
    parquetVerdict verdict;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return verdict;
    parquetLayout layout;
    const std::string unread = readParquetLayout(fd, layout);
    if (!unread.empty() && !endsAsParquet(fd)) {
        close(fd);
        return verdict;
    }
    if (!unread.empty()) endWith(failWith(2, "Cannot read the file: " + path + ": " + unread));
    verdict.readable = true;
    const bool ours = layout.createdBy.rfind("tarnwell ", 0) == 0;
    if (ours) {
        const byteVerdict bytes = compareBytes(plan, {path}, numbers);
        verdict.bytes = bytes.compared;
        if (bytes.difference.empty()) {
            close(fd);
            return verdict;
        }
    }
    verdict.byValues = ours ? "its bytes are not those of this writing" : "the file is another writer's";
    verdict.difference = parquetValuesDifference(plan, path, fd, layout, numbers);
    verdict.bytes = layout.fileBytes;
    close(fd);
    return verdict;
}

// The plan of part `shard` of `shards` of the whole dataset of plan, written
// to path: as the options of that part plan it, its own command included.
runPlan partPlan(const runPlan& plan, const std::string& path, uint32_t shards, uint32_t shard)
{
    runRequest request = plan.asked;
    request.format = plan.format;  // whatever the part's name says
    request.shards = shards;
    request.shard = shard;
    runPlan part;
    if (failure cannot = planFromRequest(plan.numberOfAttributes, plan.numberOfRecords, path, plan.domainFile, request,
                                         part))
        endWith(cannot);
    if (failure cannot = planAttributes(plan.cardinalities.data(), part)) endWith(cannot);
    part.command = madeFromCommand(part);
    return part;
}

// Several Parquet files: the parts, in order, of the whole dataset of plan,
// each a Parquet file of its own, so each is compared as its part (file k
// of n as part k of n), with its own command where it holds one.
int verifyParquetParts(const runPlan& plan, const std::vector<std::string>& files, numberOrigin numbers)
{
    const auto parts = static_cast<uint32_t>(files.size());
    uint64_t bytes = 0;
    uint32_t byValues = 0;
    std::string why;
    for (uint32_t k = 1; k <= parts; ++k) {
        const std::string& path = files[k - 1];
        const runPlan part = partPlan(plan, path, parts, k);
        const std::string madeBy = parquetMadeFrom(path);
        if (!madeBy.empty() && madeBy != part.command)
            endWith(failWith(1, "--verify " + path + ": the options make part " + std::to_string(k) + " of " +
                                    std::to_string(parts) + " of the dataset, \"" + part.command +
                                    "\", the file is of \"" + madeBy + "\""));
        parquetVerdict verdict = compareParquet(part, path, numbers);
        if (!verdict.readable) verdict.difference = compareBytes(part, {path}, numbers).difference;
        if (!verdict.difference.empty()) return printVerdict(plan, verdict.difference, 0);
        bytes += verdict.bytes;
        if (!verdict.byValues.empty() && byValues++ == 0) why = verdict.byValues;
    }
    return printVerdict(plan, "", bytes,
                        byValues == 0 ? "" : "compared by values, " + std::to_string(byValues) + " of the " +
                                                 std::to_string(parts) + " parts: " + why);
}

}  // namespace

int verifyDataset(const runPlan& plan, const std::vector<std::string>& files, numberOrigin numbers)
{
    if (plan.format->groups != nullptr && files.size() > 1) return verifyParquetParts(plan, files, numbers);
    if (plan.format->groups != nullptr) {
        const parquetVerdict verdict = compareParquet(plan, files.front(), numbers);
        if (verdict.readable)
            return printVerdict(plan, verdict.difference, verdict.bytes,
                                verdict.byValues.empty() ? "" : "compared by values: " + verdict.byValues);
    }
    const byteVerdict bytes = compareBytes(plan, files, numbers);
    return printVerdict(plan, bytes.difference, bytes.compared);
}
