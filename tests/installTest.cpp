// cmake --install, and the manual page it installs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <string>

#include "parse.h"
#include "runProgram.h"

namespace {

const std::string manualPage = std::string(TARNWELL_SOURCE_DIR) + "/man/tarnwell.1";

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
    // Plain text, long lines, no hyphenation, so that every option name stays whole.
    programRun run = runShell("groff -man -Tascii -P-cbou -rLL=200n -rHY=0 " + shellQuoted(manualPage) + " 2>/dev/null");
    ASSERT_EQ(run.status, 0);
    // Every row of the option table, so that a new option cannot go undocumented.
    for (const optionFacts& option : optionTable()) {
        EXPECT_TRUE(mentionsOption(run.out, std::string("--") + option.name)) << option.name;
        if (option.letter != 0) {
            EXPECT_TRUE(mentionsOption(run.out, std::string("-") + option.letter)) << option.letter;
        }
    }
}
