// Pieces compressed one by one, checked through the libraries' own
// decompressors and the usual command-line tools.

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

const compressorEntry* const kinds[] = {&zstdCompressor, &gzipCompressor};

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

std::string decompressed(const compressorEntry* kind, const std::string& packed)
{
    std::string why;
    std::string plain = unpacked(kind, packed, &why);
    EXPECT_EQ(why, "");
    return plain;
}

}  // namespace

TEST(Compress, NamesAndLevels)
{
    for (const compressorEntry* kind : {static_cast<const compressorEntry*>(nullptr), &zstdCompressor, &gzipCompressor}) {
        const compressorEntry* named = &gzipCompressor;
        ASSERT_TRUE(compressorNamed(nameOf(kind), &named));
        EXPECT_EQ(named, kind);
    }
    const compressorEntry* untouched = &gzipCompressor;
    for (const char* name : {"", "xz", "ZSTD", "zstd ", "gz", "gzip9"}) EXPECT_FALSE(compressorNamed(name, &untouched)) << name;
    EXPECT_EQ(untouched, &gzipCompressor);
    EXPECT_EQ(compressorChoices(), "zstd, gzip, snappy or none");

    for (const compressorEntry* kind : kinds) {
        EXPECT_EQ(kind->lowestLevel, 1);
        EXPECT_GE(kind->defaultLevel, kind->lowestLevel);
        EXPECT_LE(kind->defaultLevel, kind->highestLevel);
    }
    EXPECT_EQ(zstdCompressor.highestLevel, 19);
    EXPECT_EQ(gzipCompressor.highestLevel, 9);
}

// Each piece alone is a complete frame or member that gives back its text,
// within the bound, at the lowest, the default and the highest level.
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
    for (const compressorEntry* kind : kinds) {
        for (int level : {kind->lowestLevel, kind->defaultLevel, kind->highestLevel}) {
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
                } else {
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
    for (const compressorEntry* kind : kinds) {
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
        scratchDir dir;
        const std::string file = dir.file(kind == &zstdCompressor ? "joined.csv.zst" : "joined.csv.gz");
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
    for (const compressorEntry* kind : kinds) {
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
