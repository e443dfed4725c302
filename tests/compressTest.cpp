// Pieces compressed one by one by every registered compressor, checked
// through the libraries' own decompressors and the usual command-line tools.

#include <gtest/gtest.h>
#include <snappy-c.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

// Every compressor; and those whose pieces joined are one file.
std::vector<const compressorEntry*> registered()
{
    const auto all = compressorRegistry();
    return {all.begin(), all.end()};
}

std::vector<const compressorEntry*> wholeFiles()
{
    std::vector<const compressorEntry*> kinds;
    for (const compressorEntry* kind : compressorRegistry())
        if (!kind->pagesOnly) kinds.push_back(kind);
    return kinds;
}

// A piece of dataset-like text: records of small decimal values.
std::string csvText(size_t bytes, unsigned seed)
{
    std::string text;
    srand(seed);
    while (text.size() < bytes) {
        text += std::to_string(rand() % 1000 + 1);
        text += rand() % 10 == 0 ? '\n' : ',';
    }
    text.resize(bytes);
    return text;
}

std::string randomBytes(size_t bytes)
{
    std::string text(bytes, '\0');
    srand(7);
    for (char& c : text) c = static_cast<char>(rand());
    return text;
}

std::string compressed(const compressorEntry* kind, pieceCompressor& compressor, const std::string& plain)
{
    std::string out(kind->bound(plain.size()), '\0');
    const char* error = nullptr;
    size_t length = compressor.compress(plain.data(), plain.size(), out.data(), out.size(), &error);
    EXPECT_NE(length, 0u) << (error != nullptr ? error : "");
    out.resize(length);
    return out;
}

// The text of packed, through its library's own decoder: a raw block for a
// compressor of Parquet's pages, else every frame or member.
std::string decompressed(const compressorEntry* kind, const std::string& packed)
{
    if (kind == &snappyCompressor) {
        size_t length = 0;
        EXPECT_EQ(snappy_uncompressed_length(packed.data(), packed.size(), &length), SNAPPY_OK);
        std::string plain(length, '\0');
        EXPECT_EQ(snappy_uncompress(packed.data(), packed.size(), plain.data(), &length), SNAPPY_OK);
        plain.resize(length);
        return plain;
    }
    if (kind != &zstdCompressor && kind != &gzipCompressor) ADD_FAILURE() << "no decoder here for " << kind->name;
    std::string why;
    std::string plain = unpacked(kind, packed, &why);
    EXPECT_EQ(why, "");
    return plain;
}

}  // namespace

// Every compressor is found by its name, and none by "none"; each one's
// facts go together: levels from 1 (or none at all), names and suffixes of
// its own, a codec of Parquet's for one that compresses Parquet's pages only
// (it would be refused for every format otherwise).
TEST(Compress, NamesAndLevels)
{
    std::vector<const compressorEntry*> kinds = registered();
    kinds.push_back(nullptr);
    for (const compressorEntry* kind : kinds) {
        const compressorEntry* named = &gzipCompressor;
        ASSERT_TRUE(compressorNamed(nameOf(kind), &named));
        EXPECT_EQ(named, kind);
    }
    const compressorEntry* untouched = &gzipCompressor;
    for (const char* name : {"", "xz", "ZSTD", "zstd ", "gz", "gzip9"}) EXPECT_FALSE(compressorNamed(name, &untouched)) << name;
    EXPECT_EQ(untouched, &gzipCompressor);
    EXPECT_EQ(compressorChoices(), "zstd, gzip, snappy or none");

    std::set<std::string> names{"none"}, suffixes;
    for (const compressorEntry* kind : registered()) {
        SCOPED_TRACE(kind->name);
        EXPECT_TRUE(names.insert(kind->name).second) << "a name of another compressor";
        if (kind->suffix[0] != '\0') {
            EXPECT_TRUE(suffixes.insert(kind->suffix).second) << "a suffix of another compressor";
        }
        if (kind->pagesOnly) {
            EXPECT_NE(kind->parquet, parquetCodec::none) << "compresses nothing that it is given";
        }
        if (kind->lowestLevel == kind->highestLevel) {
            EXPECT_EQ(kind->defaultLevel, kind->lowestLevel);
            continue;
        }
        EXPECT_EQ(kind->lowestLevel, 1);
        EXPECT_GE(kind->defaultLevel, kind->lowestLevel);
        EXPECT_LE(kind->defaultLevel, kind->highestLevel);
    }
    EXPECT_EQ(zstdCompressor.highestLevel, 19);
    EXPECT_EQ(gzipCompressor.highestLevel, 9);
}

// Each piece alone is a complete frame, member or block that gives back its
// text, within the bound, at the lowest, the default and the highest level.
TEST(Compress, EachPieceDecompressesToItsText)
{
    const struct {
        const char* what;
        std::string text;
    } pieces[] = {
        {"empty", ""},
        {"one byte", "7"},
        {"a header line", "Attr1,Attr2,Attr3\n"},
        {"a chunk of records", csvText(1 << 20, 1)},
        {"bytes that do not compress", randomBytes(1 << 18)},
    };
    for (const compressorEntry* kind : registered()) {
        for (int level : std::set<int>{kind->lowestLevel, kind->defaultLevel, kind->highestLevel}) {
            std::unique_ptr<pieceCompressor> compressor = kind->make(level, 1 << 20);
            ASSERT_NE(compressor, nullptr);
            for (const auto& piece : pieces) {
                SCOPED_TRACE(std::string(nameOf(kind)) + " level " + std::to_string(level) + ", " + piece.what);
                // The highest levels are slow; a part of the chunk shows the same.
                const std::string text = level > 9 ? piece.text.substr(0, 1 << 16) : piece.text;
                const std::string packed = compressed(kind, *compressor, text);
                EXPECT_LE(packed.size(), kind->bound(text.size()));
                EXPECT_TRUE(decompressed(kind, packed) == text);
                if (kind == &zstdCompressor) {
                    EXPECT_EQ(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), packed.size());
                    // No content size: a one-shot reader cannot take the first frame for the file.
                    EXPECT_EQ(ZSTD_getFrameContentSize(packed.data(), packed.size()), ZSTD_CONTENTSIZE_UNKNOWN);
                } else if (kind == &gzipCompressor) {
                    ASSERT_GE(packed.size(), 18u);
                    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
                    uint32_t isize = 0;
                    for (int i = 0; i < 4; ++i)
                        isize |= uint32_t{static_cast<unsigned char>(packed[packed.size() - 4 + i])} << (8 * i);
                    EXPECT_EQ(isize, text.size());
                }
            }
        }
    }
}

// Pieces made by several compressors (one per thread) and joined in order,
// empty ones among them, are one stream that gives back the joined text; and
// a piece's bytes do not depend on what its compressor did before, so the
// file does not depend on which thread compressed which chunk.
TEST(Compress, JoinedPiecesAreOneStreamAndDoNotDependOnTheirCompressor)
{
    std::vector<std::string> texts{"Attr1,Attr2\n", csvText(300000, 2), "", csvText(1 << 20, 3), csvText(5, 4), ""};
    for (const compressorEntry* kind : wholeFiles()) {
        SCOPED_TRACE(nameOf(kind));
        const int level = kind->defaultLevel;
        std::unique_ptr<pieceCompressor> threads[3];
        for (auto& compressor : threads) {
            compressor = kind->make(level, 1 << 20);
            ASSERT_NE(compressor, nullptr);
        }
        std::string joined, plain;
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string piece = compressed(kind, *threads[i % 3], texts[i]);
            std::unique_ptr<pieceCompressor> fresh = kind->make(level, 1 << 20);
            ASSERT_NE(fresh, nullptr);
            EXPECT_TRUE(compressed(kind, *fresh, texts[i]) == piece) << "piece " << i << " differs from a fresh compressor's";
            joined += piece;
            plain += texts[i];
        }
        EXPECT_TRUE(decompressed(kind, joined) == plain);
        if (kind == &zstdCompressor) {
            std::string whole(plain.size(), '\0');
            EXPECT_EQ(ZSTD_decompress(whole.data(), whole.size(), joined.data(), joined.size()), plain.size());
            EXPECT_TRUE(whole == plain);
        }

        // The command-line tools read the joined pieces as one file too.
        if (kind != &zstdCompressor && kind != &gzipCompressor) {
            ADD_FAILURE() << "no command-line tool here for " << kind->name;
            continue;
        }
        scratchDir dir;
        const std::string file = dir.file(std::string("joined.csv") + kind->suffix);
        writeFile(file, joined);
        const std::string tool = kind == &zstdCompressor ? "zstd -dc " : "gzip -dc ";
        programRun run = runShell(tool + shellQuoted(file));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == plain) << tool << "gave " << run.out.size() << " bytes of " << plain.size();
    }
}

TEST(Compress, APieceThatDoesNotFitFailsWithAReason)
{
    const std::string text = randomBytes(1 << 16);
    for (const compressorEntry* kind : registered()) {
        SCOPED_TRACE(nameOf(kind));
        std::unique_ptr<pieceCompressor> compressor = kind->make(kind->defaultLevel, text.size());
        ASSERT_NE(compressor, nullptr);
        std::string out(text.size() / 2, '\0');
        const char* error = nullptr;
        EXPECT_EQ(compressor->compress(text.data(), text.size(), out.data(), out.size(), &error), 0u);
        ASSERT_NE(error, nullptr);
        EXPECT_STRNE(error, "");
    }
}
