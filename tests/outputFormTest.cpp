// What is written: the format (--to) and the compressor (--compress), or,
// where they are not given, what the output's name says; the summary line
// that says it; JSON Lines as a reader of JSON takes it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressors/compressor.h"
#include "runProgram.h"
#include "unpack.h"

// A name that asks for gzip gets gzip, and the summary says what is
// written and why; a plain CSV run's summary is as it always was.
TEST(OutputForm, TheSummarySaysWhatIsWritten)
{
    smallJob job({3, 5}, 4);
    const std::string expected = expectedDataset(job.cards, job.records);
    const struct {
        std::vector<std::string> options;
        std::string file;
        const compressorEntry* compressor;
        std::string line;  // after the three summary lines
    } cases[] = {
        {{}, "data.csv", nullptr, ""},
        {{}, "data.csv.gz", &gzipCompressor, "Written as CSV, compressed with gzip at level 1, as the name of the output says\n"},
        {{"--compress", "zstd", "--compress-level", "3"}, "data.csv", &zstdCompressor,
         "Written as CSV, compressed with zstd at level 3\n"},
        {{"--to", "jsonl"}, "data.out", nullptr, "Written as JSON Lines\n"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.file);
        const std::string file = job.dir.file(one.file);
        std::vector<std::string> more = one.options;
        more.insert(more.end(), {"-f", file});
        const programRun run = runTarnwell(job.args(more));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, summaryLines(file, "2", "4") + one.line + echoLines({3, 5}));
        if (one.line.find("JSON") != std::string::npos) continue;
        std::string why;
        EXPECT_EQ(unpacked(one.compressor, readFile(file), &why), expected) << why;
    }
}

// Python's own JSON reader takes every line as an object of the attributes,
// in order, with the values of the CSV run; parts joined are the whole.
TEST(OutputForm, JsonLinesReadByAJsonReader)
{
    if (runShell("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "no python3";
    smallJob job({2, 1000, 46340, 1}, 30001);
    for (const char* name : {"data.csv", "data.jsonl", "p1.jsonl", "p2.jsonl"}) {
        std::vector<std::string> more{"--quiet", "-f", job.dir.file(name)};
        if (name[0] == 'p') more.insert(more.end(), {"--shards", "2", "--shard", std::string(1, name[1])});
        const programRun run = runTarnwell(job.args(more));
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(readFile(job.dir.file("p1.jsonl")) + readFile(job.dir.file("p2.jsonl")), readFile(job.dir.file("data.jsonl")));
    const std::string check =
        "import csv, json, sys\n"
        "rows = list(csv.reader(open(sys.argv[1])))\n"
        "objects = [json.loads(line) for line in open(sys.argv[2])]\n"
        "assert len(objects) == len(rows) - 1, (len(objects), len(rows))\n"
        "for row, obj in zip(rows[1:], objects):\n"
        "    assert list(obj) == rows[0], obj\n"
        "    assert all(type(v) is int for v in obj.values()), obj\n"
        "    assert [str(v) for v in obj.values()] == row, (obj, row)\n"
        "print(len(objects))\n";
    const programRun run = runProgram("/bin/sh", {"sh", "-c", "exec python3 -c \"$0\" \"$1\" \"$2\"", check,
                                                  job.dir.file("data.csv"), job.dir.file("data.jsonl")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "30001\n");
}
