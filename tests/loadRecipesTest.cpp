// The loading recipes of the README, run as they stand, each with its tool
// where the tool is on the machine, and the loaded tables checked against the
// dataset that rand() gives: a recipe that loads nulls.csv against that
// dataset with the NULLs of --missing, each an empty field of nulls.csv. A
// recipe is the indented block after a line "<!-- recipe: KIND [TARGET] -->";
// KIND says how to run and check it.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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

// The cells of a dataset of three attributes; a NULL, an empty field, is nullopt.
using cellRow = std::array<std::optional<uint64_t>, 3>;

// The fields of a line between its commas, empty ones too.
std::vector<std::string> fieldsOf(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

std::vector<cellRow> cellsOf(const std::string& csv)
{
    std::vector<cellRow> rows;
    std::istringstream lines(csv);
    std::string text;
    std::getline(lines, text);  // the header line
    while (std::getline(lines, text)) {
        const std::vector<std::string> fields = fieldsOf(text);
        EXPECT_EQ(fields.size(), 3u) << "a record of three attributes: " << text;
        cellRow row;
        for (size_t i = 0; i < row.size() && i < fields.size(); ++i)
            if (!fields[i].empty()) row[i] = std::stoull(fields[i]);
        rows.push_back(row);
    }
    return rows;
}

// What a loaded table must hold: its row count, each column's count of
// values (the cells that are not NULL, which an empty text counted as a value
// changes) and sum, and the sum of the products of the rows without a NULL
// (which a shifted or dropped column changes); separated by blanks.
std::string summaryOf(const std::vector<cellRow>& rows)
{
    uint64_t counts[3] = {0, 0, 0}, sums[3] = {0, 0, 0}, products = 0;
    for (const cellRow& row : rows) {
        uint64_t product = 1;
        bool whole = true;
        for (size_t i = 0; i < row.size(); ++i) {
            if (!row[i]) {
                whole = false;
                continue;
            }
            ++counts[i];
            sums[i] += *row[i];
            product *= *row[i];
        }
        if (whole) products += product;
    }
    std::string summary = std::to_string(rows.size());
    for (uint64_t count : counts) summary += " " + std::to_string(count);
    for (uint64_t sum : sums) summary += " " + std::to_string(sum);
    return summary + " " + std::to_string(products);
}

const char* const sumsSql = "count(*), count(Attr1), count(Attr2), count(Attr3), sum(Attr1), sum(Attr2), sum(Attr3), "
                            "sum(CAST(Attr1 AS BIGINT) * Attr2 * Attr3)";

// The fraction of NULLs of each of the three attributes that a --missing
// list gives: one for all, or one each.
std::vector<double> missingFractions(const std::string& list)
{
    std::vector<double> fractions;
    for (const std::string& item : fieldsOf(list)) fractions.push_back(std::stod(item));
    if (fractions.size() == 1) fractions.assign(3, fractions[0]);
    EXPECT_EQ(fractions.size(), 3u) << "--missing " << list;
    return fractions;
}

// The dataset with NULLs against the run without --missing (values): every
// cell that is there holds that run's value, and each column's count of
// NULLs is binomial with its fraction, within five standard deviations.
void expectNullsOnlyWhereMissing(const std::vector<cellRow>& withNulls, const std::vector<cellRow>& values,
                                 const std::vector<double>& fractions)
{
    ASSERT_EQ(withNulls.size(), values.size());
    ASSERT_EQ(fractions.size(), 3u);
    size_t differ = 0;
    uint64_t nulls[3] = {0, 0, 0};
    for (size_t r = 0; r < values.size(); ++r) {
        for (size_t i = 0; i < 3; ++i) {
            if (!withNulls[r][i]) ++nulls[i];
            else if (withNulls[r][i] != values[r][i]) ++differ;
        }
    }
    EXPECT_EQ(differ, 0u) << "cells of the dataset with NULLs unlike those of the run without --missing";
    const double records = static_cast<double>(values.size());
    for (size_t i = 0; i < 3; ++i) {
        const double p = fractions[i];
        EXPECT_NEAR(static_cast<double>(nulls[i]), records * p, 5 * std::sqrt(records * p * (1 - p)))
            << "NULLs of Attr" << i + 1;
    }
    EXPECT_GT(nulls[0] + nulls[1] + nulls[2], 0u) << "the dataset with NULLs has none";
}

// Where the recipes run: a scratch directory, with tarnwell and the Python
// that has pandas first on PATH.
struct recipeShell {
    scratchDir dir;
    std::string bin = dir.file("bin");
    std::string prefix;  // PATH and the directory, before every recipe
    pandasPython pandas = findPandas();

    recipeShell()
    {
        chmod(dir.path.c_str(), 0755);  // the PostgreSQL server reads a file of it
        std::filesystem::create_directory(bin);
        std::filesystem::create_symlink(TARNWELL_PROGRAM, bin + "/tarnwell");
        if (!pandas.path.empty()) std::filesystem::create_symlink(pandas.path, bin + "/python3");
        prefix = "export PATH=" + shellQuoted(bin) + ":\"$PATH\"; cd " + shellQuoted(dir.path) + "; ";
    }
    // code of recipe r, after before, with bash's -e and pipefail; a failure is the test's.
    programRun run(const recipe& r, const std::string& before, const std::string& code) const
    {
        programRun result = runProgram("/bin/bash", {"bash", "-c", prefix + before + "set -eo pipefail\n" + code});
        EXPECT_EQ(result.status, 0) << "README.md line " << r.line << ":\n" << code << result.out << result.err;
        return result;
    }
};

// What the loaded tables must hold, from the files recipe's datasets.
struct expectedTables {
    std::string records;    // the count of records, as the recipe writes it
    std::string values;     // the summary of the dataset without NULLs
    std::string withNulls;  // the summary of nulls.csv
};

// The files recipe run: data.csv must be the dataset of rand() for d.txt,
// and nulls.csv that dataset with the NULLs of its --missing.
expectedTables runFiles(const std::vector<recipe>& recipes, const recipeShell& shell)
{
    expectedTables expected;
    for (const recipe& r : recipes) {
        if (r.kind != "files") continue;
        shell.run(r, "", r.code);
        std::smatch records, missing;
        EXPECT_TRUE(std::regex_search(r.code, records, std::regex(R"(-r (\d+))")));
        EXPECT_TRUE(std::regex_search(r.code, missing, std::regex(R"(--missing (\S+)[^\n]* nulls\.csv)")))
            << "the files recipe writes no nulls.csv with --missing";
        if (records.empty() || missing.empty()) return {};
        std::vector<uint32_t> cards;
        std::istringstream domains(readFile(shell.dir.file("d.txt")));
        for (uint32_t c; domains >> c;) cards.push_back(c);
        EXPECT_EQ(cards.size(), 3u) << "the checks expect three attributes";
        const std::string dataset = expectedDataset(cards, static_cast<uint32_t>(std::stoul(records[1])));
        EXPECT_TRUE(readFile(shell.dir.file("data.csv")) == dataset);
        const std::vector<cellRow> values = cellsOf(dataset);
        const std::vector<cellRow> withNulls = cellsOf(readFile(shell.dir.file("nulls.csv")));
        expectNullsOnlyWhereMissing(withNulls, values, missingFractions(missing[1]));
        expected = {records[1], summaryOf(values), summaryOf(withNulls)};
    }
    return expected;
}

// How the recipes call duckdb: define is the shell text before a recipe that
// makes the command (nothing for a duckdb program on PATH); why, when there
// is no DuckDB.
struct duckdbCall {
    std::string define;
    std::string why;
};

// The README's duckdb-command recipe, run as it stands with HOME in the
// scratch directory and an npm in bin that takes @duckdb/node-api from
// build/readers (where tests/run-all installs it) rather than the registry;
// the function it defines comes before every recipe that calls duckdb.
// Without those modules and node, a duckdb program on PATH.
duckdbCall duckdbOf(const std::vector<recipe>& recipes, const recipeShell& shell)
{
    const std::string modules = std::string(TARNWELL_SOURCE_DIR) + "/build/readers/node_modules";
    if (!fileExists(modules + "/@duckdb/node-api/package.json") || !onPath("node")) {
        if (onPath("duckdb")) return {};
        return {"", "neither DuckDB's Node.js API in build/readers (bash tests/run-all installs it) with node on "
                    "PATH, nor a duckdb program"};
    }
    for (const recipe& r : recipes) {
        if (r.kind != "duckdb-command") continue;
        writeFile(shell.bin + "/npm",
                  "#!/bin/sh\n"
                  "# npm install --prefix DIR @duckdb/node-api, from the modules that tests/run-all installed\n"
                  "[ \"$1 $2 $4\" = \"install --prefix @duckdb/node-api\" ] || "
                  "{ echo \"npm $*: not the install of the README\" >&2; exit 1; }\n"
                  "mkdir -p \"$3\" && ln -s " + shellQuoted(modules) + " \"$3/node_modules\"\n");
        chmod((shell.bin + "/npm").c_str(), 0755);
        const std::string home = "export HOME=" + shellQuoted(shell.dir.path) + "; ";
        shell.run(r, home, r.code);
        std::smatch function;
        if (std::regex_search(r.code, function, std::regex(R"((^|\n)(duckdb\(\) [{][^\n]*[}])\n)")))
            return {home + function[2].str() + "\n", ""};
        ADD_FAILURE() << "README.md line " << r.line << ": the duckdb-command recipe defines no duckdb function";
    }
    return {"", "no duckdb-command recipe"};
}

// The programs that a line of shell runs: the first word of each command of its pipes.
std::vector<std::string> programsOf(const std::string& line)
{
    std::vector<std::string> programs;
    for (size_t start = 0; start != std::string::npos;) {
        const size_t first = line.find_first_not_of(' ', start);
        if (first == std::string::npos) break;
        programs.push_back(line.substr(first, line.find(' ', first) - first));
        start = line.find(" | ", first);
        if (start != std::string::npos) start += 3;
    }
    return programs;
}

// Each line alone, as typed (head may close a pipe early), where all its
// programs are here; what it prints must not be empty, and a line of DuckDB
// counts the records.
void runLines(const recipe& r, const recipeShell& shell, const duckdbCall& duckdb, const std::string& records,
              std::map<std::string, std::string>& skipped)
{
    std::istringstream lines(r.code);
    for (std::string line; std::getline(lines, line);) {
        bool missing = false, callsDuckdb = false;
        for (const std::string& program : programsOf(line)) {
            std::string why;
            if (program == "duckdb") {
                why = duckdb.why;
                callsDuckdb = true;
            } else if (program == "python3") {
                if (shell.pandas.path.empty() || (line.find(".zst") != std::string::npos && !shell.pandas.zstd))
                    why = "no python3 with pandas (and zstandard, for .zst)";
            } else if (!onPath(program)) {
                why = "not on PATH";
            }
            if (!why.empty()) skipped[program] = why;
            missing = missing || !why.empty();
        }
        if (missing) continue;
        programRun result =
            runProgram("/bin/bash", {"bash", "-c", shell.prefix + (callsDuckdb ? duckdb.define : "") + line});
        EXPECT_EQ(result.status, 0) << line << "\n" << result.err;
        EXPECT_NE(result.out, "") << line;
        if (callsDuckdb) {
            EXPECT_NE(result.out.find(records), std::string::npos) << line << "\n" << result.out;
        }
    }
}

void checkSqlite3(const recipe& r, const recipeShell& shell, const std::string& expected)
{
    std::filesystem::remove(shell.dir.file(r.target));
    shell.run(r, "", r.code);
    // Every cell an integer or NULL: none the empty text that .import makes of an empty field.
    std::string notIntegers;
    for (const char* column : {"Attr1", "Attr2", "Attr3"})
        notIntegers +=
            std::string(notIntegers.empty() ? "" : " + ") + "(typeof(" + column + ") NOT IN ('integer', 'null'))";
    programRun loaded = shell.run(r, "", "sqlite3 -separator ' ' " + shellQuoted(r.target) + " \"SELECT " + sumsSql +
                                             ", sum(" + notIntegers + ") FROM t\"");
    EXPECT_EQ(loaded.out, expected + " 0\n");
}

void checkPsql(const recipe& r, const recipeShell& shell, const throwawayServer& server, const std::string& expected)
{
    shell.run(r, server.environment(), "psql -q -c 'DROP TABLE IF EXISTS t'");
    shell.run(r, server.environment(), r.code);
    programRun loaded =
        shell.run(r, server.environment(),
                  "psql -At -F ' ' -c \"SELECT " + std::string(sumsSql) +
                      ", (SELECT string_agg(data_type, ',' ORDER BY ordinal_position) FROM information_schema.columns "
                      "WHERE table_name = 't') FROM t\"");
    EXPECT_EQ(loaded.out, expected + " integer,integer,integer\n");
}

void checkDuckdb(const recipe& r, const recipeShell& shell, const duckdbCall& duckdb, std::string expected)
{
    std::filesystem::remove(shell.dir.file(r.target));
    shell.run(r, duckdb.define, r.code);
    programRun loaded = shell.run(r, duckdb.define,
                                  "duckdb " + shellQuoted(r.target) + " -c \"COPY (SELECT " + sumsSql +
                                      ", string_agg(DISTINCT typeof(Attr1) || typeof(Attr2) || typeof(Attr3)) FROM t) "
                                      "TO '/dev/stdout' (HEADER false)\"");
    expected += ",INTEGERINTEGERINTEGER\n";
    for (char& c : expected)
        if (c == ' ') c = ',';
    EXPECT_EQ(loaded.out, expected);
}

void checkPandas(const recipe& r, const recipeShell& shell, const std::string& expected, const std::string& dtype)
{
    const std::string check =
        "print(len(t), t.Attr1.count(), t.Attr2.count(), t.Attr3.count(),"
        " int(t.Attr1.sum()), int(t.Attr2.sum()), int(t.Attr3.sum()),"
        " int((t.Attr1.astype('Int64') * t.Attr2 * t.Attr3).sum()), ','.join(t.columns),"
        " ','.join(sorted(set(map(str, t.dtypes)))))\n";
    programRun loaded = shell.run(r, "", "python3 - <<'RECIPE'\n" + r.code + check + "RECIPE");
    EXPECT_EQ(loaded.out, expected + " Attr1,Attr2,Attr3 " + dtype + "\n");
}

// A typed table (target) loaded from target.csv: its columns' types, and the
// table written back by COPY the file again, byte for byte.
void checkPsqlTyped(const recipe& r, const recipeShell& shell, const throwawayServer& server)
{
    shell.run(r, server.environment(), "psql -q -c 'DROP TABLE IF EXISTS " + r.target + "'");
    shell.run(r, server.environment(), r.code);
    programRun types = shell.run(r, server.environment(),
                                 "psql -At -c \"SELECT string_agg(data_type, ',' ORDER BY ordinal_position) FROM "
                                 "information_schema.columns WHERE table_name = '" + r.target + "'\"");
    EXPECT_EQ(types.out, "date,timestamp without time zone,numeric,text,uuid\n");
    programRun back = shell.run(r, server.environment(),
                                "psql -q -c \"\\copy " + r.target + " TO STDOUT (FORMAT csv, HEADER)\"");
    EXPECT_TRUE(sameBytes(back.out, readFile(shell.dir.file(r.target + ".csv"))));
}

// A join of typed columns: the counts of the last line that the recipe
// prints (the fact rows, those that found their dimension row) are all one.
void checkDuckdbJoins(const recipe& r, const recipeShell& shell, const duckdbCall& duckdb)
{
    const programRun done = shell.run(r, duckdb.define, r.code);
    std::string last = done.out.substr(0, done.out.find_last_not_of('\n') + 1);
    last = last.substr(last.find_last_of('\n') + 1);
    const std::vector<std::string> counts = fieldsOf(last);
    ASSERT_GE(counts.size(), 2u) << done.out;
    for (const std::string& count : counts) EXPECT_EQ(count, counts[0]) << done.out;
    EXPECT_NE(counts[0], "0");
}

bool loadsNulls(const recipe& r)
{
    return r.code.find("nulls.csv") != std::string::npos;
}

}  // namespace

TEST(LoadRecipes, EveryRecipeOfTheReadmeLoadsTheDataset)
{
    const std::vector<recipe> recipes = readmeRecipes();
    std::set<std::string> kinds, kindsWithNulls;
    for (const recipe& r : recipes) {
        kinds.insert(r.kind);
        if (loadsNulls(r)) kindsWithNulls.insert(r.kind);
    }
    for (const char* kind :
         {"prints", "files", "lines", "sqlite3", "psql", "psql-typed", "duckdb-command", "duckdb", "duckdb-joins", "pandas"})
        EXPECT_TRUE(kinds.count(kind)) << "README.md has no recipe of kind " << kind;
    for (const char* kind : {"sqlite3", "pandas"})
        EXPECT_TRUE(kindsWithNulls.count(kind)) << "README.md has no recipe of kind " << kind
                                                << " that loads nulls.csv";

    const recipeShell shell;
    // The files first: the other recipes load them.
    const expectedTables expected = runFiles(recipes, shell);
    ASSERT_FALSE(expected.values.empty()) << "no files recipe ran";
    const duckdbCall duckdb = duckdbOf(recipes, shell);

    std::unique_ptr<throwawayServer> server;  // started for the first recipe that needs it
    std::map<std::string, std::string> skipped;
    for (const recipe& r : recipes) {
        SCOPED_TRACE("README.md line " + std::to_string(r.line) + ", " + r.kind + " " + r.target);
        const std::string& table = loadsNulls(r) ? expected.withNulls : expected.values;
        if (r.kind == "prints") {
            const std::string command = r.code.substr(0, r.code.find('\n') + 1);
            const std::string shown = r.code.substr(command.size());
            ASSERT_EQ(shown.rfind("# ", 0), 0u) << "the printed line follows the command after \"# \"";
            EXPECT_EQ(shell.run(r, "", command).out, shown.substr(2));
        } else if (r.kind == "lines") {
            runLines(r, shell, duckdb, expected.records, skipped);
        } else if (r.kind == "sqlite3") {
            if (onPath("sqlite3")) checkSqlite3(r, shell, table);
            else skipped["sqlite3"] = "not on PATH";
        } else if (r.kind == "psql") {
            if (server == nullptr) server = std::make_unique<throwawayServer>();
            if (server->why.empty()) checkPsql(r, shell, *server, table);
            else skipped["psql"] = server->why;
        } else if (r.kind == "psql-typed") {
            if (server == nullptr) server = std::make_unique<throwawayServer>();
            if (server->why.empty()) checkPsqlTyped(r, shell, *server);
            else skipped["psql"] = server->why;
        } else if (r.kind == "duckdb-joins") {
            if (duckdb.why.empty()) checkDuckdbJoins(r, shell, duckdb);
            else skipped["duckdb"] = duckdb.why;
        } else if (r.kind == "duckdb") {
            if (duckdb.why.empty()) checkDuckdb(r, shell, duckdb, table);
            else skipped["duckdb"] = duckdb.why;
        } else if (r.kind == "pandas") {
            if (shell.pandas.path.empty() || (r.code.find(".zst") != std::string::npos && !shell.pandas.zstd))
                skipped["pandas"] = "no python3 with pandas (and zstandard, for .zst)";
            else checkPandas(r, shell, table, loadsNulls(r) ? "Int32" : "int32");
        } else if (r.kind != "files" && r.kind != "duckdb-command") {
            ADD_FAILURE() << "a recipe of an unknown kind: " << r.kind;
        }
    }
    for (const auto& [tool, why] : skipped) std::cout << "(recipes of " << tool << " not tried: " << why << ")\n";
}
