// cmake --install, and the manual page it installs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <regex>
#include <string>

#include "formats/recordFormat.h"
#include "parse.h"
#include "runProgram.h"

namespace {

const std::string manualPage = std::string(TARNWELL_SOURCE_DIR) + "/man/tarnwell.1";

// The page rendered as plain text, long lines, no hyphenation, so that every
// option name and every phrase stays whole on its line.
programRun plainText()
{
    return runShell("groff -man -Tascii -P-cbou -rLL=200n -rHY=0 " + shellQuoted(manualPage) + " 2>/dev/null");
}

// The first paragraph of a section of the rendered page, its blanks and line
// ends made single blanks; empty when there is no such section.
std::string firstParagraphOf(const std::string& rendered, const std::string& heading)
{
    const size_t at = rendered.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    const size_t start = at + heading.size() + 2;
    const std::string paragraph = rendered.substr(start, rendered.find("\n\n", start) - start);
    return std::regex_replace(paragraph, std::regex("\\s+"), " ");
}

}  // namespace

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix)
{
    scratchDir prefix;
    programRun install =
        runShell("cmake --install " + shellQuoted(TARNWELL_BUILD_DIR) + " --prefix " + shellQuoted(prefix.path));
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    const std::string program = prefix.file("bin/tarnwell");
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    if (fileExists(manualPage)) {
        EXPECT_EQ(readFile(prefix.file("share/man/man1/tarnwell.1")), readFile(manualPage));
    } else {
        ADD_FAILURE() << "no manual page at " << manualPage << " to install";
    }

    writeFile(prefix.file("domains"), domainText({4, 46340, 1}));
    programRun run = runProgram(program, {"tarnwell", "-a", "3", "-c", prefix.file("domains"), "-r", "200", "-f",
                                          prefix.file("out.csv")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(prefix.file("out.csv")), expectedDataset({4, 46340, 1}, 200));
}

// Rendered for the default device and for a UTF-8 terminal.
TEST(ManualPage, RendersWithoutWarnings)
{
    if (!fileExists(manualPage)) GTEST_SKIP() << "no manual page yet at " << manualPage;
    for (std::string device : {"", "-Tutf8"}) {
        SCOPED_TRACE(device.empty() ? "default device" : device);
        programRun run = runShell("groff -man -ww -z " + device + " " + shellQuoted(manualPage));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

TEST(ManualPage, DocumentsEveryOption)
{
    if (!fileExists(manualPage)) GTEST_SKIP() << "no manual page yet at " << manualPage;
    programRun run = plainText();
    ASSERT_EQ(run.status, 0);
    // Every row of the option table, so that a new option cannot go undocumented.
    for (const optionFacts& option : optionTable()) {
        EXPECT_TRUE(mentionsOption(run.out, std::string("--") + option.name)) << option.name;
        if (option.letter != 0) {
            EXPECT_TRUE(mentionsOption(run.out, std::string("-") + option.letter)) << option.letter;
        }
    }
}

// NAME, which whatis and apropos show, and the first paragraph of DESCRIPTION
// name every format that --to writes, so that neither says less than the program does.
TEST(ManualPage, NamesEveryFormat)
{
    if (!fileExists(manualPage)) GTEST_SKIP() << "no manual page yet at " << manualPage;
    programRun run = plainText();
    ASSERT_EQ(run.status, 0);
    for (const char* heading : {"NAME", "DESCRIPTION"}) {
        const std::string paragraph = firstParagraphOf(run.out, heading);
        ASSERT_NE(paragraph, "") << "no " << heading << " in the rendered page";
        for (const formatEntry* format : formatRegistry()) {
            EXPECT_NE(paragraph.find(format->title), std::string::npos)
                << format->title << " in " << heading << ": " << paragraph;
        }
    }
}
