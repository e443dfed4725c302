// The tables of typed cell texts, and the cells written as they come.

#include "formats/typedCells.h"

#include <algorithm>
#include <map>

#include "formats/recordFormat.h"

namespace {

// A table of slots is kept under this many bytes, and all of a run's under
// the second; columns past them are written as the cells come.
constexpr uint64_t tableLimit = uint64_t{64} << 20;
constexpr uint64_t tablesLimit = uint64_t{256} << 20;
// The widest slot: a text and separator of at most 63 bytes, and the length.
constexpr size_t widestSlot = 64;

// The text of v (0: NULL) as the format writes it, without separator.
void cellText(const formatEntry& format, const columnType& type, bool quoted, char delimiter, uint32_t v,
              std::string& out)
{
    if (v == 0) {
        out += format.nullText;
        return;
    }
    char raw[widestSlot * 8];
    if (type.entry->characters == nullptr) {
        format.writeLabel(type.labels->label(v), delimiter, out);
        return;
    }
    const char* end = type.entry->writeText(type, v, raw);
    if (quoted) out += '"';
    out.append(raw, static_cast<size_t>(end - raw));
    if (quoted) out += '"';
}

bool quotedIn(const formatEntry& format, const columnType& type, char delimiter)
{
    return type.entry->characters != nullptr && format.alwaysQuoted(*type.entry, delimiter);
}

}  // namespace

size_t widestTypedCell(const formatEntry& format, const columnType& type, uint32_t c, char separator)
{
    const size_t nullBytes = strlen(format.nullText) + 1;
    if (type.entry->characters == nullptr) {
        size_t widest = 0;
        std::string text;
        for (uint32_t v = 1; v <= c; ++v) {
            text.clear();
            format.writeLabel(type.labels->label(v), separator, text);
            widest = std::max(widest, text.size());
        }
        return std::max(widest + 1, nullBytes);
    }
    const size_t quotes = quotedIn(format, type, separator) ? 2 : 0;
    return std::max(type.entry->widestText(type, c) + quotes + 1, nullBytes);
}

typedCells makeTypedCells(const formatEntry& format, std::span<const columnType> types,
                          std::span<const uint32_t> cardinalities, char separator)
{
    typedCells made;
    made.separator = separator;
    made.nullCell = std::string(format.nullText) + separator;
    std::map<std::pair<std::string, uint32_t>, typedColumn> done;
    uint64_t tableBytes = 0;
    std::string text;
    for (size_t i = 0; i < types.size(); ++i) {
        const columnType& type = types[i];
        const uint32_t c = cardinalities[i];
        const std::pair<std::string, uint32_t> key{typeName(type), c};
        if (auto at = done.find(key); at != done.end()) {
            made.columns.push_back(at->second);
            if (at->second.how != typedColumn::kind::slots) made.allSlots = false;
            continue;
        }
        typedColumn column;
        column.quoted = quotedIn(format, type, separator);
        const size_t widest = widestTypedCell(format, type, c, separator);
        unsigned shift = 4;
        while ((size_t{1} << shift) < widest + 1) ++shift;
        const uint64_t bytes = (uint64_t{c} + 1) << shift;
        const bool label = type.entry->characters == nullptr;
        if ((size_t{1} << shift) <= widestSlot && bytes <= tableLimit && tableBytes + bytes <= tablesLimit) {
            auto table = std::make_shared<std::vector<char>>(static_cast<size_t>(bytes) + widestSlot);
            const size_t slot = size_t{1} << shift;
            for (uint32_t v = 0; v <= c; ++v) {
                text.clear();
                cellText(format, type, column.quoted, separator, v, text);
                text += separator;
                char* at = table->data() + (size_t{v} << shift);
                memcpy(at, text.data(), text.size());
                at[slot - 1] = static_cast<char>(text.size());
            }
            tableBytes += bytes;
            made.slotBytes = std::max(made.slotBytes, slot);
            column.how = typedColumn::kind::slots;
            column.slots = table->data();
            column.shift = shift;
            made.tables.push_back(std::move(table));
        } else if (label) {
            auto listed = std::make_shared<std::vector<char>>();
            auto starts = std::make_shared<std::vector<uint64_t>>();
            for (uint32_t v = 0; v <= c; ++v) {
                text.clear();
                cellText(format, type, column.quoted, separator, v, text);
                text += separator;
                starts->push_back(listed->size());
                listed->insert(listed->end(), text.begin(), text.end());
            }
            starts->push_back(listed->size());
            column.how = typedColumn::kind::listed;
            column.listed = listed->data();
            column.starts = starts->data();
            made.tables.push_back(std::move(listed));
            made.starts.push_back(std::move(starts));
        } else {
            auto kept = std::make_shared<const columnType>(type);
            column.how = typedColumn::kind::written;
            column.type = kept.get();
            made.types.push_back(std::move(kept));
        }
        if (column.how != typedColumn::kind::slots) made.allSlots = false;
        done.emplace(key, column);
        made.columns.push_back(column);
    }
    return made;
}

char* putTyped(const typedCells& cells, const typedColumn& column, uint32_t v, char* out)
{
    switch (column.how) {
    case typedColumn::kind::slots:
        return putSlot<widestSlot>(column, v, out);
    case typedColumn::kind::listed: {
        const uint64_t begin = column.starts[v];
        const size_t length = static_cast<size_t>(column.starts[v + 1] - begin);
        memcpy(out, column.listed + begin, length);
        return out + length;
    }
    case typedColumn::kind::written:
        break;
    }
    if (v == 0) {
        memcpy(out, cells.nullCell.data(), cells.nullCell.size());
        return out + cells.nullCell.size();
    }
    if (column.quoted) *out++ = '"';
    out = column.type->entry->writeText(*column.type, v, out);
    if (column.quoted) *out++ = '"';
    *out++ = cells.separator;
    return out;
}
