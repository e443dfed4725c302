// Whole runs of the built program: standard output, standard error, exit
// status and the bytes of the dataset file.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// Serves both as the file to execute and, in one usage case, as the name the program is called by.
const std::string program = TARNWELL_PROGRAM;

// The text is compared byte for byte, so uneven spacing such as the blank before some colons is
// part of it. The program name is filled in from argv[0], which need not be the path of the
// executable.
std::string usage(const std::string& programName)
{
    return "Wrong number of parameters\n"
           "Usage: " + programName +
           " --nattr number_of_attributes --fileAttrCard file_cardinality_of_attributes --nrec number_of_records"
           " --outputfile generated_dataset_name\n"
           "\n\nParameters\n"
           "--nrec number_of_records: number of records of the generated dataset\n"
           "--nattr number_of_attributes : number of attributes of the generated dataset\n"
           "--fileAttrCard cardinality_of_attributes : each line of the file corresponds to the cardinality of the"
           " domain of one attribute. The i-th line is associated with the i-th attribute of the generated dataset\n"
           "--outputfile generated_dataset_name : name of the generated dataset\n";
}

// Uses the short option names, so these runs also exercise the short spelling. Counts are text,
// which allows values such as -1.
programRun generate(const std::string& attributes, const std::string& domains, const std::string& records,
                    const std::string& output)
{
    return runTarnwell({"-a", attributes, "-c", domains, "-r", records, "-f", output});
}


// Under AddressSanitizer an allocation that cannot be served ends the process
// unless the allocator is told to return null, as malloc does.
struct allocatorMayReturnNull {
    bool had;
    std::string old;
    allocatorMayReturnNull()
    {
        const char* options = getenv("ASAN_OPTIONS");
        had = options != nullptr;
        if (had) old = options;
        setenv("ASAN_OPTIONS", ((had ? old + ":" : "") + "allocator_may_return_null=1").c_str(), 1);
    }
    ~allocatorMayReturnNull()
    {
        if (had) setenv("ASAN_OPTIONS", old.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
    }
};

// Lowers a resource limit of this process, and so of the programs it starts,
// for the lifetime of the object.
struct lowerLimit {
    // Kept so that the destructor restores the same limit the constructor changed.
    int resource;
    rlimit old;
    // Lowers the soft limit and leaves the hard one as it was. An unprivileged process cannot
    // raise a hard limit again, so lowering that would make the change permanent. The value must
    // not exceed the hard limit, or setrlimit refuses it.
    lowerLimit(int which, rlim_t value) : resource(which)
    {
        getrlimit(resource, &old);
        rlimit lowered{value, old.rlim_max};
        setrlimit(resource, &lowered);
    }
    // Runs at the end of the enclosing block, so the block's extent decides which child programs
    // get the lowered limit.
    ~lowerLimit() { setrlimit(resource, &old); }
};

TEST(EndToEnd, UsageWhenAnOptionIsMissing)
{
    // The name in argv0 is separate from the arguments because the usage text repeats it. In the
    // last row no option value is complete enough to run, yet the stray words are still listed on
    // standard output, each followed by a space.
    const struct {
        std::string argv0;
        std::vector<std::string> args;
        std::string out;
    } runs[] = {
        {"tarnwell", {}, ""},
        {program, {"-a", "3", "-c", "d", "-r", "10"}, ""},
        {"./some dir/tarnwell-old", {"--nattr=3", "--nrec", "10", "-f", "out.csv"}, ""},
        {"tarnwell", {"stray", "-a", "3", "again"},
         "non-option ARGV-elements: stray again \nThe non-option ARGV-elements are discarded\n"},
    };
    for (const auto& one : runs) {
        std::vector<std::string> args{one.argv0};
        args.insert(args.end(), one.args.begin(), one.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        // The binary started is the same in every row; args only changes the name it sees and the
        // arguments. That is how a path that does not exist, with a blank in it, can appear in the
        // usage text.
        programRun run = runProgram(program, args);
        // Missing options end the run with status 0, unlike the file errors tested below, which
        // give 2.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, one.out);
        EXPECT_EQ(run.err, usage(one.argv0));
    }
}

// The summary comes before the domain file is opened, with the counts shown
// as signed numbers.
TEST(EndToEnd, SummaryBeforeTheDomainFile)
{
    // Both sides of the signed range are covered: -1 must not appear as 4294967295, nor 4294967295
    // as -1.
    const struct {
        const char* records;
        const char* shown;
    } counts[] = {{"10", "10"},          {"-5", "-5"}, {"-1", "-1"}, {"-2147483648", "-2147483648"},
                  {"2147483648", "2147483648"}, {"4294967295", "4294967295"}};
    for (const auto& count : counts) {
        SCOPED_TRACE(count.records);
        scratchDir dir;
        // The missing domain file stops the run right after the summary, so a count such as
        // 4294967295 can be tried without generating that many records.
        programRun run = generate("3", dir.file("missing"), count.records, dir.file("out.csv"));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, summaryLines(dir.file("out.csv"), "3", count.shown));
        EXPECT_EQ(run.err, "Cannot open the file: " + dir.file("missing") + "\n(it does not exist)\n");
        EXPECT_FALSE(fileExists(dir.file("out.csv")));
    }
}

TEST(EndToEnd, Datasets)
{
    std::vector<uint32_t> wide;
    // The remainder runs from 0 to 96, and adding 1 gives cardinalities 1 to 97, avoiding 0, which
    // is out of range. Index 96 gives 97, index 97 starts again at 1, and the last, 299, gives 9.
    for (uint32_t i = 0; i < 300; ++i) wide.push_back(i % 97 + 1);
    std::string ones = "Attr1,Attr2,Attr3,Attr4\n";
    for (int i = 0; i < 20; ++i) ones += "1,1,1,1\n";
    // An empty literal means that the dataset is checked against expectedDataset alone. The header
    // for 20000 attributes comes to 188894 bytes: 80000 for the word Attr, 88894 digits, 19999
    // commas and the newline. The last shape has 3 times 400000, or 1200000, cells.
    const struct {
        const char* what;
        std::vector<uint32_t> cardinalities;
        uint32_t records;
        std::string literal;  // the file, when it is short enough to spell out
    } shapes[] = {
        {"three attributes, ten records", {2, 5, 10}, 10, ""},
        {"no records: the header alone", {2, 5, 10}, 0, "Attr1,Attr2,Attr3\n"},
        {"one attribute", {7}, 50, ""},
        {"every cardinality 1", {1, 1, 1, 1}, 20, ones},
        {"the largest cardinality", {46340, 1, 46339}, 40, ""},
        {"three hundred attributes", wide, 30, ""},
        {"a header longer than any write buffer", std::vector<uint32_t>(20000, 3), 2, ""},
        {"over a million cells", {7, 3, 100}, 400000, ""},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        scratchDir dir;
        writeFile(dir.file("domains"), domainText(shape.cardinalities));
        const std::string attributes = std::to_string(shape.cardinalities.size());
        const std::string records = std::to_string(shape.records);
        programRun run = generate(attributes, dir.file("domains"), records, dir.file("out.csv"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // A plain comparison is used in place of EXPECT_EQ so that a failure prints the first 300
        // characters and not the whole output, which has an entry for each of up to 20000
        // attributes.
        EXPECT_TRUE(run.out == summaryLines(dir.file("out.csv"), attributes, records) + echoLines(std::vector<int>(shape.cardinalities.begin(), shape.cardinalities.end())))
            << run.out.substr(0, 300);
        const std::string dataset = readFile(dir.file("out.csv"));
        EXPECT_TRUE(dataset == expectedDataset(shape.cardinalities, shape.records))
            << "the dataset differs; its first 200 bytes:\n" << dataset.substr(0, 200);
        // The spelled-out text is a second check that does not depend on expectedDataset, so a
        // mistake shared by that helper and the program would still show.
        if (!shape.literal.empty()) {
            EXPECT_EQ(dataset, shape.literal);
        }
    }
}

// Arguments that are not options are reported before the summary and the run
// goes on without them.
TEST(EndToEnd, StrayArgumentsDoNotStopTheRun)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    // One stray word stands before the options and one after them; both must be collected without
    // disturbing the option values in between.
    programRun run = runTarnwell({"first", "-a", "3", "-c", dir.file("domains"), "-r", "6", "-f",
                                  dir.file("out.csv"), "last"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "non-option ARGV-elements: first last \nThe non-option ARGV-elements are discarded\n" +
                           summaryLines(dir.file("out.csv"), "3", "6") + echoLines({2, 5, 10}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.file("out.csv")), expectedDataset({2, 5, 10}, 6));
}

TEST(EndToEnd, ExistingFileIsReplaced)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    // The old content is far longer than four records, so any of it left behind the new data would
    // make the comparison fail.
    writeFile(dir.file("out.csv"), std::string(100000, 'x'));
    programRun run = generate("3", dir.file("domains"), "4", dir.file("out.csv"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir.file("out.csv")), expectedDataset({2, 5, 10}, 4));
}

// File names are taken whole, whatever their length; the system accepts the
// path or refuses it.
TEST(EndToEnd, FileNamesOfAnyLength)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    // At 5000 characters the name is beyond the usual system limits for one name (255) and for a
    // whole path (4096).
    const std::string tooLong = dir.file(std::string(5000, 'n'));

    programRun run = generate("3", dir.file("domains"), "2", tooLong);
    EXPECT_EQ(run.status, 2);
    // As the output name, the long path is refused after the cardinalities were read and echoed.
    // As the domain file, further down, it is refused with nothing but the summary printed.
    EXPECT_EQ(run.out, summaryLines(tooLong, "3", "2") + echoLines({2, 5, 10}));
    EXPECT_EQ(run.err, "Cannot create the file: " + tooLong + "\n(file name too long)\n");

    run = generate("3", tooLong, "2", dir.file("out.csv"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, summaryLines(dir.file("out.csv"), "3", "2"));
    EXPECT_EQ(run.err, "Cannot open the file: " + tooLong + "\n(file name too long)\n");
    EXPECT_FALSE(fileExists(dir.file("out.csv")));

    // More than 1000 characters, through nested directories.
    std::string deep = dir.path;
    // Six levels, a to f, of 200 characters each stay below the limit for a single name, yet with
    // their slashes add 1206 characters to the path.
    for (char name = 'a'; name < 'g'; ++name) deep += "/" + std::string(200, name);
    std::filesystem::create_directories(deep);
    const std::string domains = deep + "/domains";
    const std::string output = deep + "/out.csv";
    // Stops the test if the path is not long enough to prove anything.
    ASSERT_GT(output.size(), 1200u);
    writeFile(domains, domainText({2, 5, 10}));
    run = generate("3", domains, "5", output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, summaryLines(output, "3", "5") + echoLines({2, 5, 10}));
    EXPECT_EQ(readFile(output), expectedDataset({2, 5, 10}, 5));
}

TEST(EndToEnd, DatasetFileCannotBeCreated)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({4}));
    // The domain file is good in every case, so the echo line is still expected and the failure
    // can come from the output name alone. The first reason names the missing parent directory,
    // not the file.
    const struct {
        std::string output;
        std::string why;
    } cases[] = {
        {dir.file("no such dir/out.csv"), "(the directory " + dir.file("no such dir") + " does not exist)"},
        {dir.path, "(it is a directory)"},
        {std::string(), "(the name is empty)"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.output);
        programRun run = generate("1", dir.file("domains"), "3", one.output);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, summaryLines(one.output, "1", "3") + echoLines({4}));
        EXPECT_EQ(run.err, "Cannot create the file: " + one.output + "\n" + one.why + "\n");
    }
}

TEST(EndToEnd, WriteFailuresAreReported)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));

    // This device exists on some systems only. It can be opened but refuses every write as if the
    // disk were full, which separates a write error from a failure to create the file.
    if (fileExists("/dev/full")) {
        programRun run = generate("3", dir.file("domains"), "1000", "/dev/full");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, summaryLines("/dev/full", "3", "1000") + echoLines({2, 5, 10}));
        EXPECT_EQ(run.err, "Cannot write the file: /dev/full: No space left on device\n");
    }

    // A regular file that cannot grow past 4096 bytes, with SIGXFSZ as
    // inherited: the run ends with the message, nothing is left at the name
    // of a new file, and an existing one keeps its bytes.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        const std::string output = dir.file("out.csv");
        if (existing) writeFile(output, "Attr1\n1\n");
        programRun run;
        {
            // The inner block ends the limit as soon as the program has finished, so the test's
            // own file writes are not held to it. A record takes at least 6 bytes, as in 1,1,1 and
            // a newline, so 2000 records need 12000 bytes or more and must hit the limit.
            lowerLimit fileSize(RLIMIT_FSIZE, 4096);
            run = generate("3", dir.file("domains"), "2000", output);
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, summaryLines(output, "3", "2000") + echoLines({2, 5, 10}));
        EXPECT_EQ(run.err, "Cannot write the file: " + output + ": File too large" +
                               (existing ? " (the existing file was kept)" : "") + "\n");
        // A file is there afterwards exactly when there was one before, so a failed run leaves no
        // partial dataset behind.
        EXPECT_EQ(fileExists(output), existing);
        if (existing) {
            EXPECT_EQ(readFile(output), "Attr1\n1\n");
        }
        // Clears the name for the next round; when the file is not there, remove simply returns
        // false.
        std::filesystem::remove(output);
    }
}

// A huge attribute count with a short domain file fails on the file, without
// touching the cardinality table beyond what was read.
TEST(EndToEnd, HugeAttributeCountWithShortDomainFile)
{
    // At 4 bytes an entry the table takes 2000000000 bytes on a 64-bit system. The smaller count
    // keeps it to 1200000000 bytes where size_t has 32 bits, so the size can still be expressed.
    const uint64_t attributes = sizeof(size_t) == 8 ? 500000000 : 300000000;
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    programRun run = generate(std::to_string(attributes), dir.file("domains"), "10", dir.file("out.csv"));
    EXPECT_EQ(run.status, 2);
    // The file holds three cardinalities, so the fourth attribute is the first without one,
    // however many were asked for.
    EXPECT_EQ(run.err, "Malformed domain file " + dir.file("domains") +
                           ": attribute 4: the file ends before its cardinality\n");
    EXPECT_EQ(run.out, summaryLines(dir.file("out.csv"), std::to_string(attributes), "10"));
    EXPECT_FALSE(fileExists(dir.file("out.csv")));

    rusage usage;
    // For children this gives the largest resident size of any one that has ended and been waited
    // for, not a sum. Earlier tests in the same process count too, so a large program started
    // there could raise the figure.
    getrusage(RUSAGE_CHILDREN, &usage);
    // For 500000000 attributes this is 1953125 kB, and the check allows a quarter, 488281 kB.
    // Filling the table with zeros before reading would exceed that, while the sanitizer's eighth,
    // about 244140 kB, stays below it.
    const uint64_t tableKilobytes = attributes * 4 / 1024;
    // The sanitizer's shadow of the table, an eighth of its size, may be touched.
    EXPECT_LT(static_cast<uint64_t>(usage.ru_maxrss), tableKilobytes / 4)
        << "the largest program started so far had " << usage.ru_maxrss << " kB resident";
}

TEST(EndToEnd, CardinalityTableAllocationFailure)
{
    scratchDir dir;
    writeFile(dir.file("domains"), domainText({2, 5, 10}));
    const std::string message = "Error while attempting to allocate sizeofAttrDomains\n";

    // 2^30 entries of 4 bytes do not fit the 32-bit size type.
    if (sizeof(size_t) == 4) {
        // In 32 bits the product 2^30 times 4 wraps to 0, and an allocation of 0 bytes may well
        // succeed. The error message is therefore expected from noticing the overflow.
        programRun run = generate("1073741824", dir.file("domains"), "1", dir.file("out.csv"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, summaryLines(dir.file("out.csv"), "1073741824", "1"));
    }

    // 2^32 - 1 entries, with the address space capped at 1 GiB. The sanitizer
    // needs far more address space than that for itself.
    if (!sanitized()) {
        // Declared outside the inner block so that the result is still there once the limit has
        // been lifted.
        programRun run;
        {
            lowerLimit addressSpace(RLIMIT_AS, rlim_t{1} << 30);
            // Taken as 4294967295 entries, the count needs almost 16 GiB, far over the cap. The
            // summary nevertheless shows -1, as it was given.
            run = generate("-1", dir.file("domains"), "1", dir.file("out.csv"));
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, summaryLines(dir.file("out.csv"), "-1", "1"));
    }
    EXPECT_FALSE(fileExists(dir.file("out.csv")));
}

}  // namespace
