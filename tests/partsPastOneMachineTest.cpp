// The ways of the README to make a dataset's parts past one machine, run for
// real where their tools are here: the Slurm job array on a one-node cluster
// that the test starts, the Dask recipe on a LocalCluster, and the container
// command of the Kubernetes Indexed Job of examples/ for every index. The
// parts joined must be the single run's file byte for byte. A recipe is the
// indented block after a line "<!-- parts: KIND -->" of README.md.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runProgram.h"
#include "unpack.h"

namespace {

const std::string sourceDir = TARNWELL_SOURCE_DIR;

std::string partsRecipe(const std::string& kind)
{
    std::istringstream readme(readFile(sourceDir + "/README.md"));
    const std::string marker = "<!-- parts: " + kind + " -->";
    std::string line, code;
    bool open = false, inCode = false;
    while (std::getline(readme, line)) {
        if (line == marker) {
            open = true;
            continue;
        }
        if (!open) continue;
        if (line.rfind("    ", 0) == 0) {
            code += line.substr(4) + "\n";
            inCode = true;
        } else if (!line.empty() && inCode) {
            break;
        } else if (line.empty() && inCode) {
            code += "\n";
        }
    }
    return code;
}

// The number of attributes that a command line of text asks for (-a N, or
// "-a", "N" in Python); 0 when it names none.
uint32_t attributesOf(const std::string& text)
{
    for (const char* option : {"-a ", "\"-a\", \""}) {
        const size_t at = text.find(option);
        if (at != std::string::npos) return static_cast<uint32_t>(strtoul(text.c_str() + at + strlen(option), nullptr, 10));
    }
    return 0;
}

// A working directory with d.txt of that many attributes, and tarnwell first on PATH.
struct partsWork {
    scratchDir dir;
    std::vector<uint32_t> cards;
    std::string shell;  // the start of every command: PATH, the directory
    explicit partsWork(uint32_t attributes)
    {
        chmod(dir.path.c_str(), 0755);  // the munge user reaches its socket through it
        for (uint32_t a = 0; a < attributes; ++a) cards.push_back(a * 997 % 1000 + 1);
        writeFile(dir.file("d.txt"), domainText(cards));
        std::filesystem::create_directory(dir.file("bin"));
        std::filesystem::create_symlink(TARNWELL_PROGRAM, dir.file("bin/tarnwell"));
        shell = "export PATH=" + shellQuoted(dir.file("bin")) + ":\"$PATH\"; cd " + shellQuoted(dir.path) + "; ";
    }
    programRun bash(const std::string& script) const
    {
        return runProgram("/bin/bash", {"bash", "-c", shell + "set -eo pipefail\n" + script});
    }
    // The single run of the dataset, plain, into name.
    void single(uint64_t records, const std::string& name) const
    {
        programRun run = bash("tarnwell -a " + std::to_string(cards.size()) + " -c d.txt -r " +
                              std::to_string(records) + " --quiet -f " + name);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // The parts that a glob names, joined in its order (and decompressed,
    // when they are .zst: each part is a zstd file of its own, whose frames
    // begin where the part does); and how many there were.
    std::string joined(const std::string& glob, size_t* count) const
    {
        programRun run = bash("ls " + glob + " | wc -l; cat " + glob + " > joined");
        *count = run.status == 0 ? std::stoul(run.out) : 0;
        const std::string bytes = readFile(dir.file("joined"));
        if (glob.size() < 4 || glob.substr(glob.size() - 4) != ".zst") return bytes;
        std::string why;
        std::string text = unpacked(&zstdCompressor, bytes, &why);
        EXPECT_EQ(why, "");
        return text;
    }
};

// A Python that imports module, or "".
std::string pythonWith(const std::string& module)
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (runShell(std::string(python) + " -c 'import " + module + "' 2>/dev/null").status == 0) return python;
    }
    return "";
}

// The cluster of tests/slurm-cluster, stopped when the test ends however it ends.
struct slurmCluster {
    std::string dir, environment, why;
    explicit slurmCluster(const std::string& where) : dir(where)
    {
        programRun start = runShell("bash " + shellQuoted(sourceDir + "/tests/slurm-cluster") + " start " +
                                    shellQuoted(dir));
        if (start.status != 0) why = start.err.empty() ? "tests/slurm-cluster failed" : start.err;
        else environment = "export " + start.out.substr(0, start.out.find('\n')) + "; ";
    }
    ~slurmCluster()
    {
        runShell("bash " + shellQuoted(sourceDir + "/tests/slurm-cluster") + " stop " + shellQuoted(dir));
    }
    slurmCluster(const slurmCluster&) = delete;
    slurmCluster& operator=(const slurmCluster&) = delete;
};

}  // namespace

// The README's job array as written, 8 tasks of one CPU each: plain, then
// compressed (zstd at level 19, slow enough that a task can be killed while
// it writes); the killed task leaves no part at its name, and run again
// writes the same bytes.
TEST(PartsPastOneMachine, SlurmJobArray)
{
    const std::string script = partsRecipe("slurm");
    ASSERT_NE(script.find("#SBATCH --array="), std::string::npos) << "README.md has no Slurm job array";
    partsWork work(attributesOf(script));
    ASSERT_GT(work.cards.size(), 0u);
    slurmCluster cluster(work.dir.file("cluster"));
    if (!cluster.why.empty()) GTEST_SKIP() << "no Slurm cluster could start here: " << cluster.why;
    writeFile(work.dir.file("parts.sh"), script);

    const uint64_t records = 2000003;
    auto submit = [&](const std::string& options, const std::string& name, const std::string& more) {
        return work.bash(cluster.environment + "sbatch " + options + " --cpus-per-task=1 --export=ALL,PARTS=8,RECORDS=" +
                         std::to_string(records) + ",NAME=" + name + " parts.sh " + more);
    };
    std::filesystem::create_directory(work.dir.file("plain"));
    std::filesystem::create_directory(work.dir.file("zstd"));
    const struct {
        const char* name;
        const char* glob;
        const char* more;
    } kinds[] = {
        {"plain/part%05d.csv", "plain/part*.csv", ""},
        {"zstd/part%05d.csv.zst", "zstd/part*.csv.zst", "--compress-level 19"},
    };
    work.single(records, "single.csv");
    const std::string single = readFile(work.dir.file("single.csv"));
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        programRun run = submit("--wait --quiet --array=1-8", kind.name, kind.more);
        ASSERT_EQ(run.status, 0) << run.out << run.err << readFile(work.dir.file("tarnwell-1.log"));
        size_t count = 0;
        EXPECT_TRUE(work.joined(kind.glob, &count) == single) << "the parts joined are not the single run";
        EXPECT_EQ(count, 8u);
    }
    // Each task's log ends with the last line of --progress.
    const std::string log = readFile(work.dir.file("tarnwell-1.log"));
    EXPECT_NE(log.find("] done: 250000 records, "), std::string::npos) << log;

    // Task 3 killed with kill -9 while it writes: found by the temporary file it holds open.
    const std::string part = work.dir.file("zstd/part00003.csv.zst");
    const std::string before = readFile(part);
    std::filesystem::remove(part);
    programRun queued = submit("--parsable --array=3", kinds[1].name, kinds[1].more);
    ASSERT_EQ(queued.status, 0) << queued.err;
    const std::string job = queued.out.substr(0, queued.out.find_first_of(";\n"));
    programRun killed = work.bash(cluster.environment + "job=" + job + "\n" + R"sh(
        temporary="$PWD/zstd/.part00003.csv.zst.tarnwell-partial-"
        for _ in $(seq 600); do
          for fd in /proc/[0-9]*/fd/*; do
            target=$(readlink "$fd" 2>/dev/null) || continue
            case "$target" in "$temporary"*) [ -s "$target" ] || continue; pid=${fd#/proc/}; pid=${pid%%/*}; break 2 ;; esac
          done
          sleep 0.05
        done
        [ -n "${pid:-}" ] || { echo "task 3 never wrote its part" >&2; exit 1; }
        kill -9 "$pid"
        while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do sleep 0.2; done
        ls zstd/.part00003.csv.zst.tarnwell-partial-* >/dev/null
        ls zstd/part*.csv.zst | wc -l)sh");
    ASSERT_EQ(killed.status, 0) << killed.err;
    EXPECT_EQ(killed.out, "7\n") << "the killed task left a file at a part's name";
    EXPECT_FALSE(fileExists(part));

    programRun again = submit("--wait --quiet --array=3", kinds[1].name, kinds[1].more);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(readFile(part) == before) << "the part run again differs";
}

// The README's Dask recipe: make_dataset on a LocalCluster of four worker
// processes, its parts joined.
TEST(PartsPastOneMachine, DaskRecipe)
{
    const std::string recipe = partsRecipe("dask");
    ASSERT_NE(recipe.find("def make_dataset"), std::string::npos) << "README.md has no Dask recipe";
    const std::string python = pythonWith("distributed");
    if (python.empty()) GTEST_SKIP() << "no python3 with dask.distributed (Debian's python3-distributed)";
    partsWork work(attributesOf(recipe));
    ASSERT_GT(work.cards.size(), 0u);
    writeFile(work.dir.file("parts.py"), recipe);
    writeFile(work.dir.file("driver.py"), R"(import sys
import parts
from dask.distributed import Client, LocalCluster
if __name__ == "__main__":
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            names = parts.make_dataset(client, 8, int(sys.argv[1]), sys.argv[2], sys.argv[3])
    print("\n".join(names))
)");
    std::filesystem::create_directory(work.dir.file("data"));
    const uint64_t records = 700001;
    programRun run = work.bash("PYTHONPATH=$PWD " + python + " driver.py " + std::to_string(records) +
                               " $PWD/d.txt $PWD/data 2>dask.log");
    ASSERT_EQ(run.status, 0) << readFile(work.dir.file("dask.log"));
    std::string names;
    for (int k = 1; k <= 8; ++k) {
        char name[32];
        snprintf(name, sizeof name, "data/part%05d.csv.zst\n", k);
        names += work.dir.path + "/" + name;
    }
    EXPECT_EQ(run.out, names);
    work.single(records, "single.csv");
    size_t count = 0;
    EXPECT_TRUE(work.joined("data/part*.csv.zst", &count) == readFile(work.dir.file("single.csv")))
        << "the parts joined are not the single run";
    EXPECT_EQ(count, 8u);
}

// The Indexed Job of examples/: its container command run as each pod would
// run it, with JOB_COMPLETION_INDEX from 0 to completions - 1, the manifest's
// environment (only RECORDS made small) and its volumes at directories of
// the test.
TEST(PartsPastOneMachine, KubernetesIndexedJob)
{
    const std::string manifest = sourceDir + "/examples/kubernetes-parts.yaml";
    const std::string python = pythonWith("yaml");
    if (python.empty()) GTEST_SKIP() << "no python3 with yaml (Debian's python3-yaml) to read the manifest";
    partsWork work(attributesOf(readFile(manifest)));
    ASSERT_GT(work.cards.size(), 0u);
    writeFile(work.dir.file("pods.py"), R"(import os, shutil, subprocess, sys, yaml
manifest, work, records = sys.argv[1:4]
def desired(obj):
    """What a Kubernetes object asks for: its one mapping beside apiVersion, kind and metadata."""
    (state,) = [v for k, v in obj.items() if k not in ("apiVersion", "kind", "metadata")]
    return state
job = yaml.safe_load(open(manifest))
wanted = desired(job)
pod = desired(wanted["template"])
assert job["kind"] == "Job" and wanted["completionMode"] == "Indexed", "not an Indexed Job"
assert "backoffLimitPerIndex" in wanted, "no backoffLimitPerIndex"
container = pod["containers"][0]
env = {e["name"]: e["value"] for e in container.get("env", [])}
assert int(env["PARTS"]) == wanted["completions"], "PARTS is not completions"
env["RECORDS"] = records
volumes = {v["name"]: v for v in pod["volumes"]}
command = list(container["command"])
for mount in container["volumeMounts"]:
    assert mount["name"] in volumes
    os.makedirs(os.path.join(work, mount["name"]), exist_ok=True)
    command = [c.replace(mount["mountPath"] + "/", os.path.join(work, mount["name"]) + "/") for c in command]
    if "configMap" in volumes[mount["name"]]:  # the domain file, from kubectl create configmap --from-file=d.txt
        shutil.copy(os.path.join(work, "d.txt"), os.path.join(work, mount["name"], "d.txt"))
for index in range(wanted["completions"]):
    subprocess.run(command, env=dict(os.environ, **env, JOB_COMPLETION_INDEX=str(index)), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # the pods' logs
print(wanted["completions"])
)");
    const uint64_t records = 640007;
    programRun run = work.bash(python + " pods.py " + shellQuoted(manifest) + " $PWD " + std::to_string(records));
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t completions = std::stoul(run.out);
    work.single(records, "single.csv");
    size_t count = 0;
    EXPECT_TRUE(work.joined("parts/part*.csv.zst", &count) == readFile(work.dir.file("single.csv")))
        << "the parts joined are not the single run";
    EXPECT_EQ(count, completions);
}
