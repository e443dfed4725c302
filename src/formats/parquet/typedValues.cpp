// A typed column's PLAIN values, its dictionary, and the order of its
// values' bytes (a label's rank looked up, a text's or UUID's order key
// from its type).

#include "formats/parquet/typedValues.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace {

// Order keys are kept in a table of c entries up to this cardinality (8 MiB).
constexpr uint32_t mostTabledKeys = uint32_t{1} << 20;

// The most bytes that writeText writes for a text of up to 256 letters.
constexpr size_t textRoom = 256 + 16;

// A text type's text of v (not a label's, which is read in place).
std::string_view textOf(const typedValues& typed, uint32_t v, char* room)
{
    if (typed.type.labels != nullptr) return typed.type.labels->label(v);
    const char* end = typed.type.entry->writeText(typed.type, v, room);
    return std::string_view(room, static_cast<size_t>(end - room));
}

char* putValue(const typedValues& typed, uint32_t v, char* out)
{
    switch (typed.storage) {
    case storedAs::int32: {
        const int32_t number = static_cast<int32_t>(typed.type.entry->storedNumber(typed.type, v));
        std::memcpy(out, &number, 4);  // both targets are little-endian
        return out + 4;
    }
    case storedAs::int64: {
        const int64_t number = typed.type.entry->storedNumber(typed.type, v);
        std::memcpy(out, &number, 8);
        return out + 8;
    }
    case storedAs::fixed16:
        typed.type.entry->writeBytes(typed.type, v, reinterpret_cast<unsigned char*>(out));
        return out + 16;
    case storedAs::byteArray:
        break;
    }
    char room[textRoom];
    const std::string_view text = textOf(typed, v, room);
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::memcpy(out, &length, 4);
    std::memcpy(out + 4, text.data(), text.size());
    return out + 4 + text.size();
}

// The PLAIN bytes of every value of a storage, 0 for a text's, of its length.
size_t fixedBytes(storedAs storage)
{
    switch (storage) {
    case storedAs::int32:
        return 4;
    case storedAs::int64:
        return 8;
    case storedAs::fixed16:
        return 16;
    case storedAs::byteArray:
        break;
    }
    return 0;
}

size_t valueBytes(const typedValues& typed, uint32_t v)
{
    if (const size_t fixed = fixedBytes(typed.storage); fixed != 0) return fixed;
    if (typed.type.labels != nullptr) return 4 + typed.type.labels->label(v).size();
    return typed.widestValue;  // a text type's texts are all of one width
}

uint64_t orderOf(const typedValues& typed, uint32_t v)
{
    if (!typed.keys.empty()) return typed.keys[v];
    return typed.type.entry->orderKey(typed.type, v);
}

// Each label's rank among the labels of 1..c in the order of their bytes.
void rankLabels(typedValues& typed)
{
    const labelLines& labels = *typed.type.labels;
    std::vector<uint32_t> order(typed.cardinality);
    std::iota(order.begin(), order.end(), uint32_t{1});
    std::sort(order.begin(), order.end(), [&](uint32_t v, uint32_t w) {
        const std::string_view a = labels.label(v);
        const std::string_view b = labels.label(w);
        // string_view compares as char_traits<char>: unsigned bytes, as memcmp.
        return a < b || (a == b && v < w);
    });
    typed.keys.assign(size_t{typed.cardinality} + 1, 0);
    for (uint32_t rank = 0; rank < typed.cardinality; ++rank) typed.keys[order[rank]] = rank;
}

}  // namespace

std::unique_ptr<typedValues> makeTypedValues(const columnType& type, uint32_t c)
{
    auto typed = std::make_unique<typedValues>();
    typed->type = type;
    typed->cardinality = c;
    typed->storage = type.entry->storage(type, c);
    typed->widestValue = static_cast<size_t>(storedWidth(type, c));
    typed->orderedByValue = typed->storage == storedAs::int32 || typed->storage == storedAs::int64;
    if (type.labels != nullptr) {
        typed->dictionaryBytes = 4 * uint64_t{c} + type.labels->starts[c];
        rankLabels(*typed);
        typed->keysAreRanks = true;
    } else {
        typed->dictionaryBytes = uint64_t{c} * typed->widestValue;
        if (!typed->orderedByValue && c <= mostTabledKeys) {
            typed->keys.resize(size_t{c} + 1);
            for (uint32_t v = 1; v <= c; ++v) typed->keys[v] = type.entry->orderKey(type, v);
        }
    }
    return typed;
}

void makeDictionary(typedValues& typed)
{
    typed.dictionary.resize(static_cast<size_t>(typed.dictionaryBytes));
    char* out = typed.dictionary.data();
    for (uint32_t v = 1; v <= typed.cardinality; ++v) out = putValue(typed, v, out);
}

size_t plainBytesOf(const typedValues& typed, const uint32_t* values, size_t count)
{
    if (typed.storage != storedAs::byteArray || typed.type.labels == nullptr) return count * valueBytes(typed, 1);
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) bytes += valueBytes(typed, values[i]);
    return bytes;
}

char* writePlainValues(const typedValues& typed, const uint32_t* values, size_t count, char* out)
{
    for (size_t i = 0; i < count; ++i) out = putValue(typed, values[i], out);
    return out;
}

std::string statisticBytes(const typedValues& typed, uint32_t v)
{
    char room[textRoom];
    if (typed.storage == storedAs::byteArray) return std::string(textOf(typed, v, room));
    return std::string(room, static_cast<size_t>(putValue(typed, v, room) - room));
}

bool comesBefore(const typedValues& typed, uint32_t v, uint32_t w)
{
    if (typed.orderedByValue) return v < w;
    const uint64_t a = orderOf(typed, v);
    const uint64_t b = orderOf(typed, w);
    if (a != b || v == w) return a < b;
    // Keys that tie (a long text's first letters) leave it to the bytes.
    return statisticBytes(typed, v) < statisticBytes(typed, w);
}

void widenTypedEnds(const typedValues& typed, const uint32_t* values, size_t count, uint32_t& least, uint32_t& most)
{
    if (count == 0) return;
    if (least == 0) least = most = values[0];
    if (typed.orderedByValue) {
        for (size_t i = 0; i < count; ++i) {
            least = std::min(least, values[i]);
            most = std::max(most, values[i]);
        }
        return;
    }
    if (typed.keysAreRanks) {
        // Distinct keys, no tie: the least and largest rank, in runs of 1024,
        // until they are 0 and c - 1, which no value can move.
        const uint64_t* const keys = typed.keys.data();
        uint64_t lowKey = keys[least];
        uint64_t highKey = keys[most];
        for (size_t first = 0; first < count && (lowKey != 0 || highKey + 1 != typed.cardinality); first += 1024) {
            const size_t end = std::min(count, first + 1024);
            for (size_t i = first; i < end; ++i) {
                const uint32_t v = values[i];
                const uint64_t key = keys[v];
                if (key < lowKey) lowKey = key, least = v;
                if (key > highKey) highKey = key, most = v;
            }
        }
        return;
    }
    uint64_t lowKey = orderOf(typed, least);
    uint64_t highKey = orderOf(typed, most);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = values[i];
        const uint64_t key = orderOf(typed, v);
        if (key < lowKey || (key == lowKey && v != least && comesBefore(typed, v, least))) {
            least = v;
            lowKey = key;
        }
        if (key > highKey || (key == highKey && v != most && comesBefore(typed, most, v))) {
            most = v;
            highKey = key;
        }
    }
}

uint64_t storedWidth(const columnType& type, uint32_t c)
{
    const size_t fixed = fixedBytes(type.entry->storage(type, c));
    return fixed != 0 ? fixed : 4 + type.entry->widestText(type, c);
}
