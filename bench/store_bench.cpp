// Store and catalog figures, each against its goal, in one run:
//   sha256   zandrel::sha256File against `openssl dgst -sha256` on the same file with the page cache
//            warm, as the ratio of median wall times; goal at most 1.1. A 4 GiB file, and a 256 MiB
//            one that alone makes the quick mode.
//   catalog  the first ManagedModelCatalog::spec lookup of a fresh process, timed inside child runs
//            of this program; median, goal under 5 ms.
//   resolve  50 managed ids resolved across a store with 5 search roots and 20 bindings: the
//            snapshot read from the saved registry, then the 50 resolutions, warm; median per 50,
//            goal under 20 ms.
// Writing 4 GiB takes longer than hashing it, so the digest inputs stay in the temporary folder
// ($TMPDIR) as "zandrel-bench-4g.bin" and "zandrel-bench-256m.bin" and are reused by later runs;
// only --cleanup removes them. The store is built in a fresh temporary folder that HOME and the
// XDG folders point at before anything reads them, and is removed at the end.
// Usage: zandrel_store_bench [--quick] [--cleanup]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ManagedModelCatalog.hpp"
#include "platform/BoundedProcessRunner.hpp"
#include "platform/Digest.hpp"
#include "platform/Environment.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/UserDefaults.hpp"
#include "store/InstalledModelResolver.hpp"
#include "store/ManagedModelID.hpp"
#include "store/ModelLocationRegistry.hpp"
#include "store/ZandrelModelLocations.hpp"
#include "store/ZandrelModelManifest.hpp"
#include "store/ZandrelModelPaths.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view firstLookupMode = "--first-catalog-lookup";
// As a user would type it: the lookup trims and folds case before it finds the id.
constexpr std::string_view firstLookupName = "  Text-Chat-Gemma4 ";

constexpr std::int64_t mebibyte = std::int64_t{1} << 20;
constexpr std::string_view largeInputName = "zandrel-bench-4g.bin";
constexpr std::string_view smallInputName = "zandrel-bench-256m.bin";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// A fresh folder, removed with its contents when the run ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "zandrel-store-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a temporary folder: " + std::string(std::strerror(errno)));
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

zandrel::BoundedProcessRunner::RunResult runChild(const fs::path& executable,
                                                  std::vector<std::string> arguments) {
    zandrel::BoundedProcessRunner::RunParameters parameters;
    parameters.executable = executable;
    parameters.arguments = std::move(arguments);
    parameters.timeoutSeconds = 600;
    parameters.outputLimitBytes = 1 << 16;
    auto result = zandrel::BoundedProcessRunner::run(parameters);
    if (result.timedOut || result.terminationStatus != 0) {
        fail(executable.string() + " failed with status " + std::to_string(result.terminationStatus) + ": " +
             result.standardError.text);
    }
    return result;
}

void writeAll(int descriptor, const std::vector<unsigned char>& bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            fail("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(count);
    }
}

// A file of the given size, reused when one is already there. Its content is one random MiB
// repeated: the digest does not care that it repeats, and the file is written at disk speed.
// It appears under its name only once complete, so an interrupted run never leaves a short
// file that a later run would take for a finished one.
fs::path digestInput(std::string_view name, std::int64_t size) {
    const fs::path path = fs::temp_directory_path() / name;
    std::error_code error;
    if (fs::is_regular_file(path, error) && static_cast<std::int64_t>(fs::file_size(path, error)) == size) {
        return path;
    }
    std::fprintf(stderr, "writing %s (%lld MiB)\n", path.c_str(), static_cast<long long>(size / mebibyte));
    std::vector<unsigned char> block(static_cast<std::size_t>(mebibyte));
    std::mt19937_64 random(20240611);
    for (std::size_t index = 0; index < block.size(); index += sizeof(std::uint64_t)) {
        const std::uint64_t word = random();
        std::memcpy(block.data() + index, &word, sizeof word);
    }
    const fs::path partial = fs::path(path).concat(".partial");
    try {
        const zandrel::FileDescriptor file(
            ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file.isOpen()) {
            fail("cannot create " + partial.string() + ": " + std::strerror(errno));
        }
        for (std::int64_t written = 0; written < size; written += mebibyte) {
            writeAll(file.get(), block, partial);
        }
    } catch (...) {
        fs::remove(partial, error);
        throw;
    }
    fs::rename(partial, path);
    return path;
}

void readThrough(const fs::path& path) {
    const zandrel::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        fail("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    std::vector<char> buffer(static_cast<std::size_t>(mebibyte));
    while (::read(file.get(), buffer.data(), buffer.size()) > 0) {
    }
}

// The hex digest from "SHA2-256(<file>)= <hex>" (older releases print "SHA256(...)").
std::string opensslDigest(const fs::path& file) {
    const auto result = runChild("/usr/bin/openssl", {"dgst", "-sha256", file.string()});
    std::string text = result.standardOutput.text;
    const auto separator = text.rfind("= ");
    if (separator == std::string::npos) {
        fail("unexpected openssl output: " + text);
    }
    text.erase(0, separator + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

struct Comparison {
    double ours;
    double reference;
};

// Alternating the two programs keeps a slow spell of the machine from landing on one side only.
Comparison compareDigests(const fs::path& file, int rounds) {
    readThrough(file);
    std::vector<double> ours;
    std::vector<double> reference;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const std::string oursHex = zandrel::toHex(zandrel::sha256File(file));
        ours.push_back(secondsSince(start));
        start = Clock::now();
        const std::string referenceHex = opensslDigest(file);
        reference.push_back(secondsSince(start));
        if (oursHex != referenceHex) {
            fail("digests differ for " + file.string() + ": " + oursHex + " against openssl's " +
                 referenceHex);
        }
    }
    return {median(ours), median(reference)};
}

// The child side: only the one lookup, so that nothing else warms the catalog first.
int firstLookup() {
    const auto start = Clock::now();
    const auto found = zandrel::ManagedModelCatalog::spec(firstLookupName);
    const double milliseconds = secondsSince(start) * 1e3;
    if (!found) {
        std::fprintf(stderr, "the catalog does not know \"%.*s\"\n", static_cast<int>(firstLookupName.size()),
                     firstLookupName.data());
        return 1;
    }
    std::printf("%.6f\n", milliseconds);
    return 0;
}

double firstLookupMilliseconds(const fs::path& self, int runs) {
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        const auto result = runChild(self, {std::string(firstLookupMode)});
        samples.push_back(std::stod(result.standardOutput.text));
    }
    return median(samples);
}

constexpr int searchRootCount = 5;
constexpr int bindingCount = 20;
constexpr int primaryCount = 10;
constexpr int searchRootModelCount = 20;
constexpr int resolvedCount = primaryCount + bindingCount + searchRootModelCount;

void placeModel(const fs::path& folder, zandrel::ManagedModelID model) {
    fs::create_directories(folder);
    zandrel::ZandrelModelManifest manifest{zandrel::ZandrelModelManifest::currentSchemaVersion,
                                           std::string(zandrel::rawValue(model))};
    manifest.write(folder);
}

// Ten models in the primary store, twenty in bound folders and twenty spread over the search
// roots, so that lookups walk past empty candidates as they do in a real store. Returns the
// ids with the kind of location each must resolve to.
std::vector<std::pair<zandrel::ManagedModelID, zandrel::ModelLocationKind>> buildStore(
    const fs::path& scratch) {
    const auto ids = zandrel::allCases<zandrel::ManagedModelID>();
    static_assert(ids.size() >= resolvedCount);
    zandrel::ModelLocationRegistry registry = zandrel::ModelLocationRegistry::empty();
    for (int root = 0; root < searchRootCount; ++root) {
        registry.addSearchRoot(scratch / "roots" / std::to_string(root));
        fs::create_directories(scratch / "roots" / std::to_string(root));
    }
    std::vector<std::pair<zandrel::ManagedModelID, zandrel::ModelLocationKind>> expected;
    for (int index = 0; index < resolvedCount; ++index) {
        const auto model = ids[static_cast<std::size_t>(index)];
        const std::string id(zandrel::rawValue(model));
        if (index < primaryCount) {
            placeModel(zandrel::ZandrelModelPaths::defaultModelsDir() / id, model);
            expected.emplace_back(model, zandrel::ModelLocationKind::primaryStore);
        } else if (index < primaryCount + bindingCount) {
            const fs::path folder = scratch / "bound" / ("copy-" + std::to_string(index));
            placeModel(folder, model);
            registry.addBinding(id, folder, false);
            expected.emplace_back(model, zandrel::ModelLocationKind::registeredBinding);
        } else {
            placeModel(scratch / "roots" / std::to_string(index % searchRootCount) / id, model);
            expected.emplace_back(model, zandrel::ModelLocationKind::registeredSearchRoot);
        }
    }
    registry.save(zandrel::ModelLocationRegistry::fileURL());
    return expected;
}

zandrel::InstalledModelResolver storeResolver() {
    auto snapshot = zandrel::ZandrelModelLocations::snapshot(zandrel::currentEnvironment(),
                                                             zandrel::UserDefaults::standard(),
                                                             zandrel::ModelLocationRegistry::fileURL());
    if (snapshot.searchRoots.size() != searchRootCount || snapshot.bindings.size() != bindingCount) {
        fail("the snapshot does not hold the registered locations");
    }
    return zandrel::InstalledModelResolver(std::move(snapshot));
}

double resolveMilliseconds(const fs::path& scratch, int rounds) {
    const auto expected = buildStore(scratch);
    // The untimed first round warms the caches and checks that every id lands where it was put.
    const auto checking = storeResolver();
    for (const auto& [model, kind] : expected) {
        if (checking.resolve(model).candidate.kind != kind) {
            fail("resolved " + std::string(zandrel::rawValue(model)) + " to an unexpected location");
        }
    }
    std::vector<double> samples;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        const auto resolver = storeResolver();
        for (const auto& entry : expected) {
            resolver.resolve(entry.first);
        }
        samples.push_back(secondsSince(start) * 1e3);
    }
    return median(samples);
}

void printHeader() {
    std::printf("%-24s %12s %12s %8s %10s\n", "figure", "zandrel", "openssl", "ratio", "goal");
}

void printDigestRow(const char* name, const Comparison& comparison) {
    const double ratio = comparison.ours / comparison.reference;
    std::printf("%-24s %10.3f s %10.3f s %8.2f %10s %s\n", name, comparison.ours, comparison.reference, ratio,
                "<= 1.10", ratio <= 1.1 ? "met" : "MISSED");
}

void printTimeRow(const char* name, double milliseconds, double goalMilliseconds, const char* goal) {
    std::printf("%-24s %9.3f ms %12s %8s %10s %s\n", name, milliseconds, "", "", goal,
                milliseconds < goalMilliseconds ? "met" : "MISSED");
}

void isolateFromHome(const fs::path& scratch) {
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    ::unsetenv("ZANDREL_MODELS_DIR");
}

int benchmark(bool quick, bool cleanup) {
    // Before anything works out the data folder, which is fixed at its first use.
    const ScratchFolder scratch;
    isolateFromHome(scratch.path());
    const fs::path self = fs::canonical("/proc/self/exe");

    std::vector<std::pair<const char*, Comparison>> digests;
    if (!quick) {
        digests.emplace_back("sha256 4 GiB", compareDigests(digestInput(largeInputName, 4096 * mebibyte), 3));
    }
    digests.emplace_back("sha256 256 MiB", compareDigests(digestInput(smallInputName, 256 * mebibyte), 7));

    const double lookup = firstLookupMilliseconds(self, 21);
    const double resolve = resolveMilliseconds(scratch.path(), 31);

    printHeader();
    for (const auto& [name, comparison] : digests) {
        printDigestRow(name, comparison);
    }
    printTimeRow("first catalog lookup", lookup, 5, "< 5 ms");
    printTimeRow("resolve 50 ids", resolve, 20, "< 20 ms");

    if (cleanup) {
        for (const auto name : {largeInputName, smallInputName}) {
            fs::remove(fs::temp_directory_path() / name);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments.front() == firstLookupMode) {
        return firstLookup();
    }
    bool quick = false;
    bool cleanup = false;
    for (const auto argument : arguments) {
        if (argument == "--quick") {
            quick = true;
        } else if (argument == "--cleanup") {
            cleanup = true;
        } else {
            std::fprintf(stderr, "usage: zandrel_store_bench [--quick] [--cleanup]\n");
            return 2;
        }
    }
    try {
        return benchmark(quick, cleanup);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zandrel_store_bench: %s\n", error.what());
        return 1;
    }
}
