#include "parse.h"

#include "datasetOutput.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const tarnwellVersion = "1.0.0";

namespace {

enum longOnlyOption {
    optThreads = 256,
    optSeed,
    optShards,
    optShard,
    optStdout,
    optSync,
    optDistribution,
    optCompress,
    optCompressLevel,
    optHeader,
    optQuiet,
    optHelp,
    optVersion,
};

const struct option long_options[] = {
    {"nattr", required_argument, nullptr, 'a'},
    {"fileAttrCard", required_argument, nullptr, 'c'},
    {"nrec", required_argument, nullptr, 'r'},
    {"outputfile", required_argument, nullptr, 'f'},
    {"threads", required_argument, nullptr, optThreads},
    {"seed", required_argument, nullptr, optSeed},
    {"shards", required_argument, nullptr, optShards},
    {"shard", required_argument, nullptr, optShard},
    {"stdout", no_argument, nullptr, optStdout},
    {"sync", no_argument, nullptr, optSync},
    {"distribution", required_argument, nullptr, optDistribution},
    {"compress", required_argument, nullptr, optCompress},
    {"compress-level", required_argument, nullptr, optCompressLevel},
    {"header", required_argument, nullptr, optHeader},
    {"quiet", no_argument, nullptr, optQuiet},
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
};

// A value of a long-only option: decimal digits only, from low to high.
// whose, when given, says whose range that is ("for zstd").
uint32_t wholeNumber(const char* optionName, const char* text, uint64_t low, uint64_t high, const char* whose = nullptr)
{
    uint64_t value = 0;
    bool valid = *text != '\0';
    for (const char* p = text; *p != '\0' && valid; ++p) {
        if (*p < '0' || *p > '9') {
            valid = false;
        } else {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            if (value > high) valid = false;
        }
    }
    if (!valid || value < low) {
        fprintf(stderr, "Invalid value for --%s: \"%s\" (a whole number from %llu to %llu is needed%s%s)\n",
                optionName, text, static_cast<unsigned long long>(low),
                static_cast<unsigned long long>(high), whose != nullptr ? " for " : "",
                whose != nullptr ? whose : "");
        exit(1);
    }
    return static_cast<uint32_t>(value);
}

// A count of -a or -r, read as atoi reads it (blanks, a sign, digits, the rest
// ignored), the signed result kept in bits. atoi is undefined beyond the range
// of int and the two targets' libcs differ there, so 2^31 to 2^32 - 1 is taken
// as the unsigned count itself and anything further out is refused.
uint32_t countArgument(const char* optionName, const char* text, bool* negative)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool minus = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        if (magnitude > UINT32_MAX) break;
    }
    if (minus ? magnitude > uint64_t{1} << 31 : magnitude > UINT32_MAX) {
        fprintf(stderr, "Invalid value for --%s: \"%s\" (outside the range -2147483648 to 4294967295)\n",
                optionName, text);
        exit(1);
    }
    *negative = minus && magnitude != 0;
    return minus ? static_cast<uint32_t>(0 - magnitude) : static_cast<uint32_t>(magnitude);
}

[[noreturn]] void notOneOf(const char* optionName, const char* text, const char* choices)
{
    fprintf(stderr, "Invalid value for --%s: \"%s\" (%s is needed)\n", optionName, text, choices);
    exit(1);
}

headerLines headerNamed(const char* text)
{
    if (strcmp(text, "first") == 0) return headerLines::first;
    if (strcmp(text, "every") == 0) return headerLines::every;
    if (strcmp(text, "none") == 0) return headerLines::none;
    notOneOf("header", text, "first, every or none");
}

void printHelp(const char* programName)
{
    const levelRange zstd = compressionLevels(compression::zstd);
    const levelRange gzip = compressionLevels(compression::gzip);
    printf("Usage: %s --nattr N --fileAttrCard FILE --nrec N (--outputfile FILE | --stdout) [options]\n"
           "Generates a synthetic table as comma-separated text: a header line, then one line per\n"
           "record; the values of an attribute of cardinality c run from 1 to c, value k drawn\n"
           "with weight k unless --distribution says otherwise.\n"
           "\n"
           "Required:\n"
           "  -a, --nattr N          number of attributes (columns)\n"
           "  -c, --fileAttrCard F   domain file: one cardinality (1 to 46340) per attribute,\n"
           "                         separated by white space\n"
           "  -r, --nrec N           number of records (rows)\n"
           "  -f, --outputfile F     dataset file to write; an existing one is replaced only\n"
           "                         by a complete dataset\n"
           "\n"
           "Options:\n"
           "      --stdout           write the dataset to standard output instead of a file;\n"
           "                         the reports go to standard error\n"
           "      --sync             flush the dataset to the disk before it takes its name\n"
           "      --seed S           seed of the generator, 0 to 4294967295 (default 1)\n"
           "      --threads N        number of threads, 1 to 1024 (default: the usable cores)\n"
           "      --distribution L   how the values of each attribute are spread: a comma-separated\n"
           "                         list of D (every attribute) or A=D (attribute A, from 1),\n"
           "                         later items winning; D is linear (value k with weight k,\n"
           "                         the default), uniform (cardinality up to 2147483647) or\n"
           "                         zipf:S (weight 1/k^S, S from 0.01 to 5, cardinality up\n"
           "                         to 10000000), e.g. uniform,3=zipf:1.2\n"
           "      --shards N         cut the dataset into N parts ...\n"
           "      --shard K          ... and write part K (1 to N); the parts joined in order\n"
           "                         are the dataset of a single run\n"
           "      --compress K       zstd or gzip: the dataset (and each part) as one compressed\n"
           "                         file, compressed by all threads; none (default): plain text\n"
           "      --compress-level L zstd %d to %d (default %d), gzip %d to %d (default %d)\n"
           "      --header H         first: only the first part has the header line (default),\n"
           "                         every: each part begins with it, none: no header line\n"
           "      --quiet            no summary, cardinalities nor progress line; errors are\n"
           "                         still reported\n"
           "      --help             print this text and exit\n"
           "      --version          print the version and exit\n"
           "\n"
           "Exit status: 0 done, 1 bad option value or allocation failure of the domain table,\n"
           "2 a file cannot be opened, read, written or compressed, or a cardinality is out\n"
           "of range.\n",
           programName, zstd.lowest, zstd.highest, zstd.fallback, gzip.lowest, gzip.highest, gzip.fallback);
}

}  // namespace

void printUsage(const char* programName)
{
    fprintf(stderr, "Wrong number of parameters\n");
    fprintf(stderr,
            "Usage: %s --nattr number_of_attributes --fileAttrCard file_cardinality_of_attributes "
            "--nrec number_of_records --outputfile generated_dataset_name\n",
            programName);
    fprintf(stderr, "\n\nParameters\n");
    fprintf(stderr, "--nrec number_of_records: number of records of the generated dataset\n");
    fprintf(stderr, "--nattr number_of_attributes : number of attributes of the generated dataset\n");
    fprintf(stderr,
            "--fileAttrCard cardinality_of_attributes : each line of the file corresponds to the "
            "cardinality of the domain of one attribute. The i-th line is associated with the i-th "
            "attribute of the generated dataset\n");
    fprintf(stderr, "--outputfile generated_dataset_name : name of the generated dataset\n");
}

unsigned parse(int argc, char** argv, uint32_t* numberOfAttributes, uint32_t* numberOfRecords,
               std::string& filename, std::string& fileCardAttrs, runSettings& settings)
{
    unsigned checkOptiona = 0;
    unsigned checkOptionc = 0;
    unsigned checkOptionr = 0;
    unsigned checkOptionf = 0;
    bool shardsGiven = false;
    bool shardGiven = false;
    const char* distributionList = nullptr;
    const char* levelText = nullptr;  // checked once the compressor is known, whatever the order
    int option_index = 0;
    int nextOption;

    while ((nextOption = getopt_long(argc, argv, "a:r:f:c:", long_options, &option_index)) != -1) {
        switch (nextOption) {
        case 'a':
            *numberOfAttributes = countArgument("nattr", optarg, &settings.attributesNegative);
            checkOptiona = 1;
            break;
        case 'r':
            *numberOfRecords = countArgument("nrec", optarg, &settings.recordsNegative);
            checkOptionr = 1;
            break;
        case 'f':
            filename = optarg;
            checkOptionf = 1;
            break;
        case 'c':
            fileCardAttrs = optarg;
            checkOptionc = 1;
            break;
        case optThreads:
            settings.threads = wholeNumber("threads", optarg, 1, 1024);
            break;
        case optSeed:
            settings.seed = wholeNumber("seed", optarg, 0, UINT32_MAX);
            break;
        case optShards:
            settings.shards = wholeNumber("shards", optarg, 1, UINT32_MAX);
            shardsGiven = true;
            break;
        case optShard:
            settings.shard = wholeNumber("shard", optarg, 1, UINT32_MAX);
            shardGiven = true;
            break;
        case optStdout:
            settings.toStdout = true;
            break;
        case optSync:
            settings.sync = true;
            break;
        case optDistribution:
            distributionList = optarg;
            break;
        case optCompress:
            if (!compressionNamed(optarg, &settings.compress)) notOneOf("compress", optarg, "zstd, gzip or none");
            break;
        case optCompressLevel:
            levelText = optarg;
            break;
        case optHeader:
            settings.header = headerNamed(optarg);
            break;
        case optQuiet:
            settings.quiet = true;
            break;
        case optHelp:
            printHelp(argv[0]);
            exit(0);
        case optVersion:
            printf("tarnwell %s\n", tarnwellVersion);
            exit(0);
        default:
            // getopt_long has already written its diagnostic; the option counts as not given.
            break;
        }
    }

    // -f naming this process's own standard output (-f /dev/stdout, or the
    // file that ">>" opened) writes the dataset through it, as --stdout does.
    if (checkOptionf && !settings.toStdout && namesStandardOutput(filename)) settings.toStdout = true;

    if (optind < argc) {
        // With the dataset on standard output, every report goes to standard error.
        // --quiet keeps this one: a discarded argument is most likely a mistake.
        FILE* report = settings.toStdout ? stderr : stdout;
        fprintf(report, "non-option ARGV-elements: ");
        while (optind < argc) fprintf(report, "%s ", argv[optind++]);
        fprintf(report, "\nThe non-option ARGV-elements are discarded\n");
    }

    if (shardsGiven != shardGiven) {
        fprintf(stderr, "--shards and --shard must be given together\n");
        exit(1);
    }
    if (shardsGiven && settings.shard > settings.shards) {
        fprintf(stderr, "Invalid value for --shard: \"%u\" (a whole number from 1 to %u, the value of --shards, is needed)\n",
                settings.shard, settings.shards);
        exit(1);
    }

    // Read once the attribute count is known, whatever the order of the options.
    if (distributionList != nullptr) {
        std::string fault = readDistributionList(distributionList, checkOptiona ? *numberOfAttributes : 0,
                                                 settings.distributions);
        if (!fault.empty()) {
            fprintf(stderr, "%s\n", fault.c_str());
            exit(1);
        }
    }
    if (levelText != nullptr && settings.compress == compression::none) {
        fprintf(stderr, "--compress-level needs --compress zstd or --compress gzip\n");
        exit(1);
    }
    if (settings.compress != compression::none) {
        const levelRange levels = compressionLevels(settings.compress);
        settings.compressLevel = levelText == nullptr ? levels.fallback
                                                      : static_cast<int>(wholeNumber("compress-level", levelText,
                                                                                     static_cast<uint64_t>(levels.lowest),
                                                                                     static_cast<uint64_t>(levels.highest),
                                                                                     compressionName(settings.compress)));
    }

    if (settings.toStdout) checkOptionf = 1;
    return checkOptiona * checkOptionc * checkOptionr * checkOptionf == 0 ? 1 : 0;
}
