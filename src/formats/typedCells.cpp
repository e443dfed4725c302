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

namespace {

char* putSlotted(const typedColumn& column, uint32_t v, char* out)
{
    return putSlot<widestSlot>(column, v, out);
}

char* putListed(const typedColumn& column, uint32_t v, char* out)
{
    const uint64_t begin = column.starts[v];
    const size_t length = static_cast<size_t>(column.starts[v + 1] - begin);
    memcpy(out, column.listed + begin, length);
    return out + length;
}

template <bool quoted>
char* putWritten(const typedColumn& column, uint32_t v, char* out)
{
    if (v == 0) {
        memcpy(out, column.nullCell, sizeof column.nullCell);
        return out + column.nullBytes;
    }
    if (quoted) *out++ = '"';
    out = column.type->entry->writeText(*column.type, v, out);
    if (quoted) *out++ = '"';
    *out++ = column.separator;
    return out;
}

// A label column's texts and separators one after the other, each from
// starts[v] to starts[v + 1], with room for a slot's copy past the last.
struct labelList {
    std::shared_ptr<std::vector<char>> texts = std::make_shared<std::vector<char>>();
    std::shared_ptr<std::vector<uint64_t>> starts = std::make_shared<std::vector<uint64_t>>();
};

labelList listLabels(const formatEntry& format, const columnType& type, uint32_t c, char separator)
{
    labelList list;
    std::string text;
    list.starts->reserve(size_t{c} + 2);
    list.texts->reserve(type.labels->starts[c] + size_t{c} + 2 + widestSlot);
    for (uint32_t v = 0; v <= c; ++v) {
        text.clear();
        cellText(format, type, false, separator, v, text);
        text += separator;
        list.starts->push_back(list.texts->size());
        list.texts->insert(list.texts->end(), text.begin(), text.end());
    }
    list.starts->push_back(list.texts->size());
    list.texts->resize(list.texts->size() + widestSlot);
    return list;
}

size_t widestListed(const labelList& list)
{
    size_t widest = 0;
    for (size_t v = 0; v + 1 < list.starts->size(); ++v) widest = std::max<size_t>(widest, (*list.starts)[v + 1] - (*list.starts)[v]);
    return widest;
}

// One column's table of slots: the text and separator of each value of
// 0..c at v << shift, a label's copied from its list.
std::shared_ptr<std::vector<char>> slotTable(const formatEntry& format, const columnType& type, uint32_t c, bool quoted,
                                             char separator, unsigned shift, const labelList* labels)
{
    auto table = std::make_shared<std::vector<char>>(((size_t{c} + 1) << shift) + widestSlot);
    const size_t slot = size_t{1} << shift;
    std::string text;
    for (uint32_t v = 0; v <= c; ++v) {
        char* at = table->data() + (size_t{v} << shift);
        if (labels != nullptr) {
            const uint64_t begin = (*labels->starts)[v];
            const size_t length = static_cast<size_t>((*labels->starts)[v + 1] - begin);
            memcpy(at, labels->texts->data() + begin, length);
            at[slot - 1] = static_cast<char>(length);
            continue;
        }
        text.clear();
        cellText(format, type, quoted, separator, v, text);
        text += separator;
        memcpy(at, text.data(), text.size());
        at[slot - 1] = static_cast<char>(text.size());
    }
    return table;
}


}  // namespace

namespace {

// What the columns are made from: the format, types and cardinalities, and,
// for each type and cardinality seen first at column i, i (first), and the
// texts of a label column (labels).
struct cellsPlan {
    const formatEntry& format;
    std::span<const columnType> types;
    std::span<const uint32_t> cardinalities;
    char separator;
    std::map<std::pair<std::string, uint32_t>, size_t> first;
    std::map<size_t, labelList> labels;
    std::vector<size_t> firstOf;
};

// Each column of a type and cardinality not seen before: its kind, and for
// slots the least slot that holds its widest text; then, where every column
// is looked up, all slots as wide as the widest, so that a cell is one copy
// of a width known in advance.
void chooseKinds(cellsPlan& plan, typedCells& made)
{
    uint64_t tableBytes = 0;
    unsigned widestShift = 0;
    for (size_t i = 0; i < plan.types.size(); ++i) {
        const columnType& type = plan.types[i];
        const uint32_t c = plan.cardinalities[i];
        const auto [at, added] = plan.first.emplace(std::pair{typeName(type), c}, i);
        plan.firstOf[i] = at->second;
        if (!added) continue;
        typedColumn& column = made.columns[i];
        column.quoted = quotedIn(plan.format, type, plan.separator);
        column.separator = plan.separator;
        column.nullBytes = static_cast<unsigned>(made.nullCell.size());
        memcpy(column.nullCell, made.nullCell.data(), made.nullCell.size());
        const bool label = type.entry->characters == nullptr;
        if (label) plan.labels[i] = listLabels(plan.format, type, c, plan.separator);
        const size_t widest = label ? widestListed(plan.labels[i]) : widestTypedCell(plan.format, type, c, plan.separator);
        unsigned shift = 4;
        while ((size_t{1} << shift) < widest + 1) ++shift;
        const uint64_t bytes = (uint64_t{c} + 1) << shift;
        if ((size_t{1} << shift) <= widestSlot && bytes <= tableLimit && tableBytes + bytes <= tablesLimit) {
            column.how = typedColumn::kind::slots;
            column.shift = shift;
            tableBytes += bytes;
            widestShift = std::max(widestShift, shift);
        } else {
            column.how = label ? typedColumn::kind::listed : typedColumn::kind::written;
            made.allSlots = false;
        }
    }
    if (!made.allSlots) return;
    uint64_t uniformBytes = 0;
    for (const auto& [key, i] : plan.first) uniformBytes += (uint64_t{plan.cardinalities[i]} + 1) << widestShift;
    if (uniformBytes > tablesLimit) return;
    for (const auto& [key, i] : plan.first) made.columns[i].shift = widestShift;
    made.uniformShift = widestShift;
}

// The tables or writer of each first column of a type and cardinality.
void makeColumns(cellsPlan& plan, typedCells& made)
{
    for (const auto& [key, i] : plan.first) {
        typedColumn& column = made.columns[i];
        const columnType& type = plan.types[i];
        const auto list = plan.labels.find(i);
        if (column.how == typedColumn::kind::slots) {
            auto table = slotTable(plan.format, type, plan.cardinalities[i], column.quoted, plan.separator, column.shift,
                                   list != plan.labels.end() ? &list->second : nullptr);
            column.slots = table->data();
            column.put = putSlotted;
            made.slotBytes = std::max(made.slotBytes, size_t{1} << column.shift);
            made.tables.push_back(std::move(table));
        } else if (column.how == typedColumn::kind::listed) {
            column.listed = list->second.texts->data();
            column.starts = list->second.starts->data();
            made.tables.push_back(list->second.texts);
            made.starts.push_back(list->second.starts);
            column.put = putListed;
        } else {
            auto kept = std::make_shared<const columnType>(type);
            column.type = kept.get();
            column.put = column.quoted ? putWritten<true> : putWritten<false>;
            if (!column.quoted) column.writeText = type.entry->writeText;
            made.types.push_back(std::move(kept));
        }
    }
}

}  // namespace

typedCells makeTypedCells(const formatEntry& format, std::span<const columnType> types,
                          std::span<const uint32_t> cardinalities, char separator)
{
    typedCells made;
    made.separator = separator;
    made.nullCell = std::string(format.nullText) + separator;
    made.columns.resize(types.size());
    cellsPlan plan{format, types, cardinalities, separator, {}, {}, std::vector<size_t>(types.size())};
    chooseKinds(plan, made);
    makeColumns(plan, made);
    for (size_t i = 0; i < types.size(); ++i) {
        made.columns[i] = made.columns[plan.firstOf[i]];
        made.slotBases.push_back(made.columns[i].slots);
    }
    // Runs of columns written by one writer of many, counted from the last.
    for (size_t i = types.size(); i-- > 0;) {
        typedColumn& column = made.columns[i];
        if (column.writeText == nullptr || column.type->entry->writeTexts == nullptr) continue;
        const bool same = i + 1 < types.size() && made.columns[i + 1].type == column.type;
        column.sameWriter = same ? made.columns[i + 1].sameWriter + 1 : 1;
    }
    return made;
}

