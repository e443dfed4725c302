// The domain file: how the cardinalities are read, echoed and checked, and
// how a run ends when the file is missing, unreadable or malformed.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

// Rows join this directory to a fixture name with a slash. The malformed-file test expects the
// joined path back in the error text, so the program has to get the same string as the comparison.
const std::string fixtures = TARNWELL_FIXTURES;
// Summary and dataset expectations are computed from this count. The shell runs in
// MissingOrUnreadableFile write -r 2 out by hand instead.
constexpr int records = 2;

// The attribute count is passed as text, not as a number, so that a test can hand over "none" or
// "-0" unchanged.
programRun runWith(const std::string& attributes, const std::string& domains, const std::string& output)
{
    return runTarnwell({"--nattr", attributes, "--fileAttrCard", domains, "--nrec", std::to_string(records),
                        "--outputfile", output});
}

// A domain file given either as one of the fixtures or as text for a scratch file.
struct domainSource {
    // A row sets one of the two pointers and leaves the other null. When fixture is set, text is
    // ignored; when it is null, text must point to a string, though an empty one is fine and gives
    // an empty file.
    const char* fixture;
    const char* text;

    // For a text row this call also creates the file "domains" in dir. The caller therefore keeps
    // dir in scope until the program has run and the checks are done.
    std::string path(const scratchDir& dir) const
    {
        if (fixture != nullptr) return fixtures + "/" + fixture;
        writeFile(dir.file("domains"), text);
        return dir.file("domains");
    }
};

TEST(DomainFile, GoodLayouts)
{
    // The number of cardinalities in a row is also the attribute count asked for. That is why
    // domains-extra.txt appears twice: with three values the fourth integer is left alone, with
    // four it is read as 99. In the row with signs, 0010 must give 10, so a leading zero does not
    // mean octal.
    const struct {
        const char* what;
        domainSource source;
        std::vector<uint32_t> cardinalities;
    } layouts[] = {
        {"one per line", {"domains-per-line.txt", nullptr}, {2, 5, 10}},
        {"one line, blanks and tabs, no final newline", {"domains-one-line.txt", nullptr}, {2, 5, 10}},
        {"more integers than attributes", {"domains-extra.txt", nullptr}, {2, 5, 10}},
        {"more integers than attributes, the fourth on the same line", {"domains-extra.txt", nullptr}, {2, 5, 10, 99}},
        {"signs, leading zeros and every kind of white space", {nullptr, "\r\n+2\v\f0005\r\n\t+0010\r\n"}, {2, 5, 10}},
        {"the edges of the usable range", {nullptr, "1 46340"}, {1, 46340}},
        {"a UTF-8 byte-order mark at the start", {nullptr, "\xEF\xBB\xBF" "2\r\n5\r\n10\r\n"}, {2, 5, 10}},
        {"a byte-order mark, then white space", {nullptr, "\xEF\xBB\xBF \n2 5 10"}, {2, 5, 10}},
        {"what follows the last cardinality is not read", {nullptr, "2 5 10 2.5 junk"}, {2, 5, 10}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        // A new directory for every layout keeps an out.csv written by one run from being taken
        // for the result of the next.
        scratchDir dir;
        const std::string output = dir.file("out.csv");
        const std::string attributes = std::to_string(layout.cardinalities.size());
        programRun run = runWith(attributes, layout.source.path(dir), output);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // The whole of standard output is compared, so the order counts too: first the summary,
        // then the echoed cardinalities. echoLines takes signed values, hence the conversion; the
        // largest here, 46340, fits easily.
        EXPECT_EQ(run.out, summaryLines(output, attributes, std::to_string(records)) +
                               echoLines(std::vector<int>(layout.cardinalities.begin(), layout.cardinalities.end())));
        EXPECT_EQ(readFile(output), expectedDataset(layout.cardinalities, records));
    }
}

// The file ends, or holds something other than a 32-bit integer, before every
// attribute has its cardinality: one line naming the file, the attribute and
// what stood there; no echo line, no dataset file.
TEST(DomainFile, MalformedFilesEndTheRun)
{
    // In a row, attributes is the count asked for and attribute the one-based place of the fault.
    // "2 5x 10" with 3 attributes reads 2 for the first and stops at the second. 4294967297 is
    // 2^32 + 1 and 18446744073709551617 is 2^64 + 1; both would become 1 if they wrapped round, so
    // these rows show that overflow is noticed. Literals such as "\xEF\xBB" "2" are split because
    // a hex escape would otherwise take the 2 as another digit.
    const struct {
        domainSource source;
        int attributes;
        uint32_t attribute;
        // This is the end of the message, after the attribute number. The offending text is quoted
        // up to the next white space, with a backslash doubled and bytes outside printable ASCII
        // written as \x and two upper-case digits: byte 7f appears as \x7F. Text with trailing
        // junk counts as no integer even when its digits are too large, as 99999999999x shows.
        std::string what;
    } faults[] = {
        {{"domains-short.txt", nullptr}, 3, 3, "the file ends before its cardinality"},
        {{"domains-word.txt", nullptr}, 3, 3, "found \"ten\" where an integer was expected"},
        {{"domains-too-large.txt", nullptr}, 3, 3, "\"2147483648\" is outside the range of a 32-bit integer"},
        {{nullptr, ""}, 1, 1, "the file ends before its cardinality"},
        {{nullptr, " \n\t\n"}, 1, 1, "the file ends before its cardinality"},
        {{nullptr, "2 5x 10"}, 3, 2, "found \"5x\" where an integer was expected"},
        {{nullptr, "2 0x1A"}, 3, 2, "found \"0x1A\" where an integer was expected"},
        {{nullptr, "2 5.5"}, 3, 2, "found \"5.5\" where an integer was expected"},
        {{nullptr, "2 - 5"}, 2, 2, "found \"-\" where an integer was expected"},
        {{nullptr, "2 +"}, 2, 2, "found \"+\" where an integer was expected"},
        {{nullptr, "2 \x01\x7f"}, 2, 2, "found \"\\x01\\x7F\" where an integer was expected"},
        {{nullptr, "-2147483649"}, 1, 1, "\"-2147483649\" is outside the range of a 32-bit integer"},
        {{nullptr, "4294967297"}, 1, 1, "\"4294967297\" is outside the range of a 32-bit integer"},
        {{nullptr, "7 18446744073709551617"}, 2, 2,
         "\"18446744073709551617\" is outside the range of a 32-bit integer"},
        // A number that runs on into other text is refused for the attribute
        // it was for, whether or not another number follows.
        {{nullptr, "2.5"}, 1, 1, "found \"2.5\" where an integer was expected"},
        {{nullptr, "1e3"}, 1, 1, "found \"1e3\" where an integer was expected"},
        {{nullptr, "2,5,10"}, 3, 1, "found \"2,5,10\" where an integer was expected"},
        {{nullptr, "2 5 10.0\n"}, 3, 3, "found \"10.0\" where an integer was expected"},
        {{nullptr, "2.5 3"}, 2, 1, "found \"2.5\" where an integer was expected"},
        {{nullptr, "-3;"}, 1, 1, "found \"-3;\" where an integer was expected"},
        {{nullptr, "99999999999x"}, 1, 1, "found \"99999999999x\" where an integer was expected"},
        {{nullptr, "2 3\\4"}, 2, 2, "found \"3\\\\4\" where an integer was expected"},
        {{nullptr, "2\xC2\xA0" "5"}, 2, 1, "found \"2\\xC2\\xA05\" where an integer was expected"},
        // A byte-order mark is skipped only whole and only at the very start.
        {{nullptr, "\xEF\xBB"}, 1, 1, "found \"\\xEF\\xBB\" where an integer was expected"},
        {{nullptr, "\xEF\xBB" "2"}, 1, 1, "found \"\\xEF\\xBB2\" where an integer was expected"},
        {{nullptr, "\xEF\xBB\xBF\xEF\xBB\xBF" "2"}, 1, 1,
         "found \"\\xEF\\xBB\\xBF2\" where an integer was expected"},
        {{nullptr, "2 \xEF\xBB\xBF" "5"}, 2, 2, "found \"\\xEF\\xBB\\xBF5\" where an integer was expected"},
    };
    for (const auto& fault : faults) {
        scratchDir dir;
        // The path is worked out once and kept, because the message has to name exactly the file
        // that was passed.
        const std::string domains = fault.source.path(dir);
        // Rows have no title, so the contents of the domain file identify the failing one.
        SCOPED_TRACE(readFile(domains));
        const std::string output = dir.file("out.csv");
        const std::string attributes = std::to_string(fault.attributes);
        programRun run = runWith(attributes, domains, output);
        EXPECT_EQ(run.status, 2);
        // For "2 5x 10" the part after the file name is: attribute 2: found "5x" where an integer
        // was expected.
        EXPECT_EQ(run.err, "Malformed domain file " + domains + ": attribute " + std::to_string(fault.attribute) +
                               ": " + fault.what + "\n");
        // An exact match with the summary also shows that cardinalities read before the fault are
        // not echoed, such as the 2 in "2 5.5".
        EXPECT_EQ(run.out, summaryLines(output, attributes, std::to_string(records)));
        EXPECT_FALSE(fileExists(output));
    }
}

// Four kinds of failure are tried in turn: a missing file, names that cannot be resolved, a file
// without read permission, and a directory. The first three fail on opening, the last on reading,
// and the wording of the message differs accordingly.
TEST(DomainFile, MissingOrUnreadableFile)
{
    scratchDir dir;
    const std::string output = dir.file("out.csv");
    const std::string missing = dir.file("no such file");

    programRun run = runWith("3", missing, output);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot open the file: " + missing + "\n(it does not exist)\n");
    EXPECT_EQ(run.out, summaryLines(output, "3", std::to_string(records)));
    EXPECT_FALSE(fileExists(output));

    // The line after the one that names the file says why it cannot be opened.
    const struct {
        std::string named;  // as -c names it, in the scratch directory
        // The reason escapes control characters while the line before it prints the name raw. For
        // the name with a line break, the first line is really split in two and the reason shows
        // \x0A.
        std::string why;
    } cases[] = {
        {"nodir/domains", "(the directory nodir does not exist)"},
        {"plain/domains", "(plain is not a directory)"},
        {"loop", "(too many levels of symbolic links)"},
        {"/dev/fd/9", "(descriptor 9 is not open)"},
        {"", "(the name is empty)"},
        {"new\nline/domains", "(the directory new\\x0Aline does not exist)"},
    };
    // A regular file used as if it were a directory makes the lookup of plain/domains fail.
    writeFile(dir.file("plain"), "2 5 10\n");
    // The two links point at each other, so following either never ends. A link's target need not
    // exist when it is made, which lets the first one name loop2 early.
    std::filesystem::create_symlink("loop2", dir.file("loop"));
    std::filesystem::create_symlink("loop", dir.file("loop2"));
    for (const auto& one : cases) {
        SCOPED_TRACE(one.named);
        // Changing to the scratch directory first lets the names stay relative, as the expected
        // messages show them. Without quoting, the empty name would vanish from the command line
        // and the line break would end the command.
        programRun opened = runShell("cd " + shellQuoted(dir.path) + " && " + shellQuoted(TARNWELL_PROGRAM) +
                                     " -a 3 -r 2 --quiet -f out.csv -c " + shellQuoted(one.named));
        EXPECT_EQ(opened.status, 2);
        EXPECT_EQ(opened.err, "Cannot open the file: " + one.named + "\n" + one.why + "\n");
    }

    // A file this user may not read.
    if (geteuid() == 0 && !fileExists("/usr/bin/setpriv")) return;
    // The program may run as another user below, who must be able to pass through this directory.
    // Otherwise the refusal could come from the directory instead of the file.
    chmod(dir.path.c_str(), 0755);
    writeFile(dir.file("secret"), "2 5 10\n");
    // Mode 0 refuses the owner as well, so the check also works when an ordinary user runs the
    // tests.
    chmod(dir.file("secret").c_str(), 0);
    // Root can read a file whatever its mode, so under root the program is started with an
    // unprivileged user and group and no extra groups. The space at the end separates this prefix
    // from the program name.
    const std::string asNobody = geteuid() == 0 ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    run = runShell(asNobody + shellQuoted(TARNWELL_PROGRAM) + " -a 3 -r 2 --quiet -f /dev/null -c " +
                   shellQuoted(dir.file("secret")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot open the file: " + dir.file("secret") + "\n(permission denied)\n");

    // A directory opens for reading but cannot be read.
    run = runWith("3", dir.path, output);
    EXPECT_EQ(run.status, 2);
    // Opening succeeds, so the error appears at the first read, which is made for attribute 1.
    EXPECT_EQ(run.err, "Cannot read the file: " + dir.path + ": Is a directory (at attribute 1)\n");
    EXPECT_EQ(run.out, summaryLines(output, "3", std::to_string(records)));
    EXPECT_FALSE(fileExists(output));
}

// Cardinalities are echoed as read, then the first one outside 1 to 46340
// ends the run before the dataset file is created.
TEST(DomainFile, CardinalitiesOutOfRange)
{
    // Here attribute is the one-based place of the first value out of range. In "3 46340 0 46341"
    // two values are bad and the 0 in third place is reported. The smallest int is written as a
    // subtraction because 2147483648 by itself does not fit an int.
    const struct {
        domainSource source;
        std::vector<int> cardinalities;
        int attribute;
    } cases[] = {
        {{"domains-out-of-range.txt", nullptr}, {0, -7, 46341}, 1},
        {{nullptr, "-1"}, {-1}, 1},
        {{nullptr, "46341"}, {46341}, 1},
        {{nullptr, "3 46340 0 46341"}, {3, 46340, 0, 46341}, 3},
        {{nullptr, "1 2147483647"}, {1, 2147483647}, 2},
        {{nullptr, "1 1 -2147483648"}, {1, 1, -2147483647 - 1}, 3},
    };
    for (const auto& one : cases) {
        scratchDir dir;
        const std::string domains = one.source.path(dir);
        SCOPED_TRACE(readFile(domains));
        const std::string output = dir.file("out.csv");
        const std::string attributes = std::to_string(one.cardinalities.size());
        programRun run = runWith(attributes, domains, output);
        EXPECT_EQ(run.status, 2);
        // Above the range, the message names the distributions that take the cardinality.
        const int c = one.cardinalities[one.attribute - 1];
        const std::string number = std::to_string(one.attribute);
        const std::string everyWidth = number + "=sorted up to 2147483647, " + number + "=cycle up to 2147483647";
        // The larger bound has to be tested first, since values above 10000000 are above 46340
        // too. 2147483647 gets the short hint, 46341 the long one, and 0 or -7 none at all.
        const std::string wayPast =
            c > 10000000 ? " (--distribution " + number + "=uniform takes cardinalities up to 2147483647, " + everyWidth + ")"
            : c > 46340  ? " (--distribution " + number + "=uniform takes cardinalities up to 2147483647, " + number +
                              "=zipf:S up to 10000000, " + number + "=normal:MEAN:SD up to 10000000, " + number +
                              "=geometric:P up to 10000000, " + number + "=weights:FILE up to 10000000, " + everyWidth + ")"
                         : "";
        EXPECT_EQ(run.err, "Attribute " + number + ": cardinality " + std::to_string(c) +
                               " is outside the range 1 to 46340" + wayPast + "\n");
        // All the values are echoed, including those after the one that is refused.
        EXPECT_EQ(run.out, summaryLines(output, attributes, std::to_string(records)) + echoLines(one.cardinalities));
        EXPECT_FALSE(fileExists(output));
    }

    // An existing dataset of that name is left as it was.
    scratchDir dir;
    const std::string output = dir.file("out.csv");
    // Any short content will do; finding it unchanged after the failed run shows that the file was
    // not truncated.
    writeFile(output, "Attr1\n1\n");
    programRun run = runWith("3", fixtures + "/domains-out-of-range.txt", output);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(output), "Attr1\n1\n");
}

// With no attributes the run ends with status 1 after the domain file has
// been opened, so a missing file is still reported first.
TEST(DomainFile, NoAttributes)
{
    // Text that is no number counts as 0, and so does a negative zero. The summary shows a plain 0
    // for all three.
    for (const char* attributes : {"0", "none", "-0"}) {
        SCOPED_TRACE(attributes);
        scratchDir dir;
        const std::string output = dir.file("out.csv");

        programRun run = runWith(attributes, fixtures + "/domains-per-line.txt", output);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "At least one attribute is needed: the number of attributes is 0\n");
        EXPECT_EQ(run.out, summaryLines(output, "0", std::to_string(records)));
        EXPECT_FALSE(fileExists(output));

        run = runWith(attributes, dir.file("missing"), output);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Cannot open the file: " + dir.file("missing") + "\n(it does not exist)\n");
        EXPECT_EQ(run.out, summaryLines(output, "0", std::to_string(records)));
        EXPECT_FALSE(fileExists(output));
    }
}

}  // namespace
