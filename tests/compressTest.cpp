// Pieces compressed one by one, checked through the libraries' own
// decompressors and the usual command-line tools.

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compress.h"
#include "runProgram.h"
#include "unpack.h"

namespace {

const compression kinds[] = {compression::zstd, compression::gzip};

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

std::string compressed(pieceCompressor& compressor, const std::string& plain)
{
    std::string out(compressedBound(compressor.kind, plain.size()), '\0');
    const char* error = nullptr;
    size_t length = compressPiece(compressor, plain.data(), plain.size(), out.data(), out.size(), &error);
    EXPECT_NE(length, 0u) << (error != nullptr ? error : "");
    out.resize(length);
    return out;
}

std::string decompressed(compression kind, const std::string& packed)
{
    std::string why;
    std::string plain = unpacked(kind, packed, &why);
    EXPECT_EQ(why, "");
    return plain;
}

}  // namespace

TEST(Compress, NamesAndLevels)
{
    for (compression kind : {compression::none, compression::zstd, compression::gzip}) {
        compression named = compression::none;
        ASSERT_TRUE(compressionNamed(compressionName(kind), &named));
        EXPECT_EQ(named, kind);
    }
    compression untouched = compression::gzip;
    for (const char* name : {"", "xz", "ZSTD", "zstd ", "gz", "gzip9"}) EXPECT_FALSE(compressionNamed(name, &untouched)) << name;
    EXPECT_EQ(untouched, compression::gzip);

    for (compression kind : kinds) {
        levelRange levels = compressionLevels(kind);
        EXPECT_EQ(levels.lowest, 1);
        EXPECT_GE(levels.fallback, levels.lowest);
        EXPECT_LE(levels.fallback, levels.highest);
    }
    EXPECT_EQ(compressionLevels(compression::zstd).highest, 19);
    EXPECT_EQ(compressionLevels(compression::gzip).highest, 9);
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
    for (compression kind : kinds) {
        levelRange levels = compressionLevels(kind);
        for (int level : {levels.lowest, levels.fallback, levels.highest}) {
            pieceCompressor compressor;
            ASSERT_TRUE(makeCompressor(compressor, kind, level, 1 << 20));
            for (const auto& piece : pieces) {
                SCOPED_TRACE(std::string(compressionName(kind)) + " level " + std::to_string(level) + ", " + piece.what);
                // The highest levels are slow; a part of the chunk shows the same.
                const std::string text = level > 9 ? piece.text.substr(0, 1 << 16) : piece.text;
                const std::string packed = compressed(compressor, text);
                EXPECT_LE(packed.size(), compressedBound(kind, text.size()));
                EXPECT_TRUE(decompressed(kind, packed) == text);
                if (kind == compression::zstd) {
                    EXPECT_EQ(ZSTD_findFrameCompressedSize(packed.data(), packed.size()), packed.size());
                    EXPECT_EQ(ZSTD_getFrameContentSize(packed.data(), packed.size()), text.size());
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
    for (compression kind : kinds) {
        SCOPED_TRACE(compressionName(kind));
        const int level = compressionLevels(kind).fallback;
        pieceCompressor threads[3];
        for (pieceCompressor& compressor : threads) ASSERT_TRUE(makeCompressor(compressor, kind, level, 1 << 20));
        std::string joined, plain;
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string piece = compressed(threads[i % 3], texts[i]);
            pieceCompressor fresh;
            ASSERT_TRUE(makeCompressor(fresh, kind, level, 1 << 20));
            EXPECT_TRUE(compressed(fresh, texts[i]) == piece) << "piece " << i << " differs from a fresh compressor's";
            joined += piece;
            plain += texts[i];
        }
        EXPECT_TRUE(decompressed(kind, joined) == plain);
        if (kind == compression::zstd) {
            std::string whole(plain.size(), '\0');
            EXPECT_EQ(ZSTD_decompress(whole.data(), whole.size(), joined.data(), joined.size()), plain.size());
            EXPECT_TRUE(whole == plain);
        }

        // The command-line tools read the joined pieces as one file too.
        scratchDir dir;
        const std::string file = dir.file(kind == compression::zstd ? "joined.csv.zst" : "joined.csv.gz");
        writeFile(file, joined);
        const std::string tool = kind == compression::zstd ? "zstd -dc " : "gzip -dc ";
        programRun run = runShell(tool + shellQuoted(file));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == plain) << tool << "gave " << run.out.size() << " bytes of " << plain.size();
    }
}

TEST(Compress, APieceThatDoesNotFitFailsWithAReason)
{
    const std::string text = randomBytes(1 << 16);
    for (compression kind : kinds) {
        SCOPED_TRACE(compressionName(kind));
        pieceCompressor compressor;
        ASSERT_TRUE(makeCompressor(compressor, kind, compressionLevels(kind).fallback, text.size()));
        std::string out(text.size() / 2, '\0');
        const char* error = nullptr;
        EXPECT_EQ(compressPiece(compressor, text.data(), text.size(), out.data(), out.size(), &error), 0u);
        ASSERT_NE(error, nullptr);
        EXPECT_STRNE(error, "");
    }
}
