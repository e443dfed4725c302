// The loading recipes of the README, run as they stand, each with its tool
// where the tool is on the machine, and the loaded tables checked against the
// dataset that rand() gives. A recipe is the indented block after a line
// "<!-- recipe: KIND [TARGET] -->"; KIND says how to run and check it.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runProgram.h"

namespace {

struct recipe {
    std::string kind;
    std::string target;
    std::string code;
    int line;  // of the marker in README.md
};

std::vector<recipe> readmeRecipes()
{
    std::vector<recipe> recipes;
    std::istringstream readme(readFile(std::string(TARNWELL_SOURCE_DIR) + "/README.md"));
    const std::regex marker(R"(<!-- recipe: (\S+)(?: (\S+))? -->)");
    std::string text;
    int number = 0;
    recipe* open = nullptr;
    bool inCode = false;
    while (std::getline(readme, text)) {
        ++number;
        std::smatch found;
        if (std::regex_match(text, found, marker)) {
            recipes.push_back({found[1], found[2], "", number});
            open = &recipes.back();
            inCode = false;
            continue;
        }
        if (open == nullptr) continue;
        if (text.rfind("    ", 0) == 0) {
            open->code += text.substr(4) + "\n";
            inCode = true;
        } else if (!text.empty() || inCode) {
            open = nullptr;
        }
    }
    return recipes;
}

bool onPath(const std::string& tool)
{
    return runShell("command -v " + shellQuoted(tool) + " >/dev/null").status == 0;
}

// A Python that has pandas, and whether it reads .zst (the zstandard module).
struct pandasPython {
    std::string path;
    bool zstd = false;
};

pandasPython findPandas()
{
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        const std::string python = candidate;
        if (runShell(shellQuoted(python) + " -c 'import pandas' 2>/dev/null").status != 0) continue;
        programRun where = runShell("command -v " + shellQuoted(python));
        std::string path = where.out.substr(0, where.out.find('\n'));
        return {path, runShell(shellQuoted(python) + " -c 'import zstandard' 2>/dev/null").status == 0};
    }
    return {};
}

// A PostgreSQL server of its own for the test, from Debian's packages: a
// cluster in a temporary directory, reached through a socket there, trusted,
// run as the postgres user when the test runs as root. why says what is missing.
struct throwawayServer {
    std::string dir;
    std::string why;
    std::string asServer;  // the prefix that runs a command as the server's user

    throwawayServer()
    {
        if (!onPath("psql")) {
            why = "psql is not on PATH";
            return;
        }
        std::string bin;
        std::error_code ignored;
        for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
            const std::string candidate = version.path().string() + "/bin";
            if (fileExists(candidate + "/initdb") && candidate > bin) bin = candidate;
        }
        if (bin.empty()) {
            why = "no PostgreSQL server programs (Debian's postgresql package) in /usr/lib/postgresql";
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-pg-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            why = "mkdtemp failed";
            return;
        }
        dir = pattern;
        chmod(dir.c_str(), 0755);
        if (geteuid() == 0) {
            // initdb refuses to run as root.
            const passwd* user = getpwnam("postgres");
            if (user == nullptr || chown(dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
                why = "running as root without a postgres user to run the server as";
                return;
            }
            asServer = "runuser -u postgres -- ";
        }
        programRun init = runShell(asServer + shellQuoted(bin + "/initdb") + " -D " + shellQuoted(dir + "/data") +
                                   " -U postgres --auth=trust --no-sync -E UTF8 >/dev/null 2>&1");
        if (init.status != 0) {
            why = "initdb failed";
            return;
        }
        programRun start = runShell(asServer + shellQuoted(bin + "/pg_ctl") + " -D " + shellQuoted(dir + "/data") +
                                    " -l " + shellQuoted(dir + "/log") + " -w -t 30 -o " +
                                    shellQuoted("-k " + dir + " -c listen_addresses= -c fsync=off") +
                                    " start >/dev/null");
        if (start.status != 0) why = "the server did not start: " + readFile(dir + "/log");
        stopCommand = asServer + shellQuoted(bin + "/pg_ctl") + " -D " + shellQuoted(dir + "/data") +
                      " -m immediate -w stop >/dev/null 2>&1";
    }
    ~throwawayServer()
    {
        if (!stopCommand.empty()) runShell(stopCommand);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    throwawayServer(const throwawayServer&) = delete;
    throwawayServer& operator=(const throwawayServer&) = delete;
    std::string environment() const
    {
        return "export PGHOST=" + shellQuoted(dir) + " PGUSER=postgres PGDATABASE=postgres; ";
    }

private:
    std::string stopCommand;
};

// What every loaded table must hold: its row count, the sum of each column
// and of the rows' products (which a shifted or dropped column changes).
std::string summaryOf(const std::string& dataset, const std::string& separator)
{
    std::istringstream lines(dataset);
    std::string text;
    std::getline(lines, text);  // the header line
    uint64_t rows = 0, sums[3] = {0, 0, 0}, products = 0;
    while (std::getline(lines, text)) {
        uint64_t values[3];
        sscanf(text.c_str(), "%llu,%llu,%llu", reinterpret_cast<unsigned long long*>(&values[0]),
               reinterpret_cast<unsigned long long*>(&values[1]), reinterpret_cast<unsigned long long*>(&values[2]));
        ++rows;
        for (int i = 0; i < 3; ++i) sums[i] += values[i];
        products += values[0] * values[1] * values[2];
    }
    std::string summary = std::to_string(rows);
    for (uint64_t sum : sums) summary += separator + std::to_string(sum);
    return summary + separator + std::to_string(products);
}

// A duckdb command in bin for the recipes: DuckDB's Node.js API, which
// tests/run-all installs in build/readers, through tests/duckdb/duckdb.cjs;
// else a duckdb program on PATH. Empty, or why there is none.
std::string duckdbCommand(const std::string& bin)
{
    const std::string modules = std::string(TARNWELL_SOURCE_DIR) + "/build/readers";
    if (fileExists(modules + "/node_modules/@duckdb/node-api/package.json") && onPath("node")) {
        writeFile(bin + "/duckdb", "#!/bin/sh\nTARNWELL_DUCKDB_MODULES=" + shellQuoted(modules) + " exec node " +
                                       shellQuoted(std::string(TARNWELL_SOURCE_DIR) + "/tests/duckdb/duckdb.cjs") +
                                       " \"$@\"\n");
        chmod((bin + "/duckdb").c_str(), 0755);
        return "";
    }
    if (onPath("duckdb")) return "";
    return "neither DuckDB's Node.js API in build/readers (bash tests/run-all installs it) with node on PATH, "
           "nor a duckdb program";
}

const char* const sumsSql = "count(*), sum(Attr1), sum(Attr2), sum(Attr3), sum(CAST(Attr1 AS BIGINT) * Attr2 * Attr3)";

}  // namespace

TEST(LoadRecipes, EveryRecipeOfTheReadmeLoadsTheDataset)
{
    const std::vector<recipe> recipes = readmeRecipes();
    std::set<std::string> kinds;
    for (const recipe& r : recipes) kinds.insert(r.kind);
    for (const char* kind : {"prints", "files", "lines", "sqlite3", "psql", "duckdb", "pandas"})
        EXPECT_TRUE(kinds.count(kind)) << "README.md has no recipe of kind " << kind;

    scratchDir dir;
    chmod(dir.path.c_str(), 0755);  // the PostgreSQL server reads a file of it
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    std::filesystem::create_symlink(TARNWELL_PROGRAM, bin + "/tarnwell");
    const pandasPython pandas = findPandas();
    const std::string duckdbWhy = duckdbCommand(bin);
    if (!pandas.path.empty()) std::filesystem::create_symlink(pandas.path, bin + "/python3");
    const std::string shell = "export PATH=" + shellQuoted(bin) + ":\"$PATH\"; cd " + shellQuoted(dir.path) + "; ";
    auto run = [&](const recipe& r, const std::string& before, const std::string& code) {
        programRun result =
            runProgram("/bin/bash", {"bash", "-c", shell + before + "set -eo pipefail\n" + code});
        EXPECT_EQ(result.status, 0) << "README.md line " << r.line << ":\n" << code << result.out << result.err;
        return result;
    };

    // The files first: the other recipes load them.
    std::string summary, expectedRecords;
    for (const recipe& r : recipes) {
        if (r.kind != "files") continue;
        run(r, "", r.code);
        std::smatch records;
        ASSERT_TRUE(std::regex_search(r.code, records, std::regex(R"(-r (\d+))")));
        std::vector<uint32_t> cards;
        std::istringstream domains(readFile(dir.file("d.txt")));
        for (uint32_t c; domains >> c;) cards.push_back(c);
        ASSERT_EQ(cards.size(), 3u) << "the checks below expect three attributes";
        const std::string dataset = expectedDataset(cards, static_cast<uint32_t>(std::stoul(records[1])));
        ASSERT_TRUE(readFile(dir.file("data.csv")) == dataset);
        summary = summaryOf(dataset, " ");
        expectedRecords = records[1];
    }
    ASSERT_FALSE(summary.empty()) << "no files recipe ran";

    std::unique_ptr<throwawayServer> server;  // started for the first recipe that needs it
    std::map<std::string, std::string> skipped;
    for (const recipe& r : recipes) {
        SCOPED_TRACE("README.md line " + std::to_string(r.line) + ", " + r.kind + " " + r.target);
        if (r.kind == "prints") {
            const std::string command = r.code.substr(0, r.code.find('\n') + 1);
            const std::string shown = r.code.substr(command.size());
            ASSERT_EQ(shown.rfind("# ", 0), 0u) << "the printed line follows the command after \"# \"";
            EXPECT_EQ(run(r, "", command).out, shown.substr(2));
        } else if (r.kind == "lines") {
            std::istringstream lines(r.code);
            for (std::string line; std::getline(lines, line);) {
                const std::string tool = line.substr(0, line.find(' '));
                if (tool == "duckdb") {
                    if (!duckdbWhy.empty()) {
                        skipped[tool] = duckdbWhy;
                        continue;
                    }
                } else if (!onPath(tool) || (tool == "python3" && (pandas.path.empty() || !pandas.zstd))) {
                    skipped[tool] = "not on PATH, or without pandas and zstandard";
                    continue;
                }
                // Each line alone, as typed; head may close the pipe early.
                programRun result = runProgram("/bin/bash", {"bash", "-c", shell + line});
                EXPECT_EQ(result.status, 0) << line << "\n" << result.err;
                EXPECT_NE(result.out, "") << line;
                if (tool == "duckdb") {
                    EXPECT_NE(result.out.find(expectedRecords), std::string::npos) << result.out;
                }
            }
        } else if (r.kind == "sqlite3") {
            if (!onPath("sqlite3")) {
                skipped["sqlite3"] = "not on PATH";
                continue;
            }
            std::filesystem::remove(dir.file(r.target));
            run(r, "", r.code);
            programRun loaded = run(r, "", "sqlite3 -separator ' ' " + shellQuoted(r.target) + " \"SELECT " + sumsSql +
                                               ", group_concat(DISTINCT typeof(Attr1) || typeof(Attr2) || "
                                               "typeof(Attr3)) FROM t\"");
            EXPECT_EQ(loaded.out, summary + " integerintegerinteger\n");
        } else if (r.kind == "psql") {
            if (server == nullptr) server = std::make_unique<throwawayServer>();
            if (!server->why.empty()) {
                skipped["psql"] = server->why;
                continue;
            }
            run(r, server->environment(), "psql -q -c 'DROP TABLE IF EXISTS t'");
            run(r, server->environment(), r.code);
            programRun loaded =
                run(r, server->environment(),
                    "psql -At -F ' ' -c \"SELECT " + std::string(sumsSql) +
                        ", (SELECT string_agg(data_type, ',' ORDER BY ordinal_position) FROM information_schema.columns "
                        "WHERE table_name = 't') FROM t\"");
            EXPECT_EQ(loaded.out, summary + " integer,integer,integer\n");
        } else if (r.kind == "duckdb") {
            if (!duckdbWhy.empty()) {
                skipped["duckdb"] = duckdbWhy;
                continue;
            }
            std::filesystem::remove(dir.file(r.target));
            run(r, "", r.code);
            const bool parquet = r.target.size() > 8 && r.target.substr(r.target.size() - 8) == ".parquet";
            const std::string from = parquet ? "'" + r.target + "'" : "t";
            const std::string database = parquet ? "" : shellQuoted(r.target) + " ";
            programRun loaded = run(r, "", "duckdb " + database + "-c \"COPY (SELECT " + sumsSql +
                                               ", string_agg(DISTINCT typeof(Attr1) || typeof(Attr2) || typeof(Attr3)) FROM " +
                                               from + ") TO '/dev/stdout' (HEADER false)\"");
            std::string expected = summary + ",INTEGERINTEGERINTEGER\n";
            for (char& c : expected)
                if (c == ' ') c = ',';
            EXPECT_EQ(loaded.out, expected);
        } else if (r.kind == "pandas") {
            if (pandas.path.empty() || (r.code.find(".zst") != std::string::npos && !pandas.zstd)) {
                skipped["pandas"] = "no python3 with pandas (and zstandard, for .zst)";
                continue;
            }
            const std::string check =
                "print(len(t), int(t.Attr1.sum()), int(t.Attr2.sum()), int(t.Attr3.sum()),"
                " int((t.Attr1.astype('int64') * t.Attr2 * t.Attr3).sum()), ','.join(t.columns),"
                " ','.join(sorted(set(map(str, t.dtypes)))))\n";
            programRun loaded = run(r, "", "python3 - <<'RECIPE'\n" + r.code + check + "RECIPE");
            EXPECT_EQ(loaded.out, summary + " Attr1,Attr2,Attr3 int32\n");
        } else if (r.kind != "files") {
            ADD_FAILURE() << "a recipe of an unknown kind: " << r.kind;
        }
    }
    for (const auto& [tool, why] : skipped) std::cout << "(recipes of " << tool << " not tried: " << why << ")\n";
}
