#include <ATen/ATen.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/Digest.hpp"
#include "platform/OutsideFile.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"
#include "tensor/Q38PLEPlacement.hpp"
#include "tensor/Q38PLEPlacementError.hpp"
#include "tensor/SafetensorsFileWriter.hpp"
#include "weights/HFSafetensorsIndex.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTableTensor0 = "model.layers.0.ple.ple_embedding.ngram_embedding.weight";
constexpr const char* kTableTensor1 = "model.layers.1.ple.ple_embedding.ngram_embedding.weight";

std::string readAll(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class Q38PLEPlacementTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "shards");
        SafetensorsFileWriter::write(root_ / "shards/a.safetensors",
                                     {{kTableTensor0, {at::randn({16, 8}), DType::float32}},
                                      {"model.layers.0.mlp.weight", {at::randn({4, 4}), DType::float32}}});
        SafetensorsFileWriter::write(root_ / "shards/b.safetensors",
                                     {{kTableTensor1, {at::randn({16, 8}), DType::float32}}});
        SafetensorsFileWriter::write(root_ / "shards/c.safetensors",
                                     {{"lm_head.weight", {at::randn({4, 4}), DType::float32}}});
        std::ofstream(root_ / "model.safetensors.index.json") << nlohmann::json{
            {"metadata", {{"total_size", 1234}}},
            {"weight_map",
             {{kTableTensor0, "shards/a.safetensors"},
              {"model.layers.0.mlp.weight", "shards/a.safetensors"},
              {kTableTensor1, "shards/b.safetensors"},
              {"lm_head.weight", "shards/c.safetensors"}}}}.dump();
        manifest_ = {{"version", 1},
                     {"format", "zandrel-q38-ple-safetensors-placement-v1"},
                     {"artifact_id", "qwen-ple-1"},
                     {"index", "model.safetensors.index.json"},
                     {"preferred_placement", "internal_cache"},
                     {"files", {fileEntry("shards/a.safetensors"), fileEntry("shards/b.safetensors")}}};
        writeManifest();
    }

    nlohmann::json fileEntry(const std::string& path) const {
        return {{"path", path},
                {"byte_count", static_cast<std::int64_t>(fs::file_size(root_ / path))},
                {"sha256", toHex(sha256File(root_ / path))}};
    }

    void writeManifest() { std::ofstream(root_ / "ZANDREL_PLE_STORE.json") << manifest_.dump(); }

    // The model on one volume, the cache on another with `free` bytes available.
    Q38PLEPlacement::FileSystem volumes(std::int64_t free = std::int64_t{1} << 50) const {
        return {[root = root_](const fs::path& path) -> std::uint64_t {
                    return path.string().starts_with(root.string()) ? 1 : 2;
                },
                [free](const fs::path&) { return free; }};
    }

    std::optional<Q38PLEPlacement::Resolution> resolve(const Q38PLEPlacement::FileSystem& fileSystem) {
        return Q38PLEPlacement::resolve(
            root_, cacheBase_, [&](const std::string& line) { messages_.push_back(line); }, fileSystem);
    }

    std::int64_t tableBytes() const {
        return static_cast<std::int64_t>(fs::file_size(root_ / "shards/a.safetensors") +
                                         fs::file_size(root_ / "shards/b.safetensors"));
    }

    fs::path cacheFolder() const { return cacheBase_ / "q38-ple" / "qwen-ple-1"; }

    std::vector<std::string> cacheRootEntries() const {
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(cacheBase_ / "q38-ple")) {
            entries.push_back(entry.path().filename().string());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    void expectInvalid(const std::string& message) {
        writeManifest();
        try {
            resolve(volumes());
            ADD_FAILURE() << "no error for " << message;
        } catch (const Q38PLEPlacementError& error) {
            EXPECT_EQ(error.errorCase(), Q38PLEPlacementErrorCase::invalidManifest);
            EXPECT_EQ(std::string(error.what()), "Invalid packaged Qwen PLE placement: " + message);
        }
    }

    const fs::path root_ = folder_ / "models" / "qwen";
    const fs::path cacheBase_ = folder_ / "model-cache";
    nlohmann::json manifest_;
    std::vector<std::string> messages_;
};

TEST_F(Q38PLEPlacementTest, ReadsInPlaceUnlessACacheIsAskedForAndUseful) {
    const auto sourceIndex = Q38PLEPlacement::Resolution{root_ / "model.safetensors.index.json", false};
    EXPECT_EQ(Q38PLEPlacement::resolve(folder_, cacheBase_, {}, volumes()), std::nullopt);
    EXPECT_EQ(resolve(Q38PLEPlacement::FileSystem::system()), sourceIndex);
    EXPECT_FALSE(fs::exists(cacheBase_ / "q38-ple"));

    EXPECT_EQ(resolve(volumes(tableBytes() + Q38PLEPlacement::freeSpaceMargin - 1)), sourceIndex);
    EXPECT_EQ(messages_,
              std::vector<std::string>{"Internal SSD does not have enough free space for the packaged PLE "
                                       "cache; using the model store directly"});
    EXPECT_FALSE(fs::exists(cacheFolder()));

    manifest_["preferred_placement"] = "internal";
    writeManifest();
    EXPECT_EQ(resolve(volumes()), sourceIndex);
}

TEST_F(Q38PLEPlacementTest, BuildsAVerifiedCacheOnceAndReusesIt) {
    const auto cached = resolve(volumes(tableBytes() + Q38PLEPlacement::freeSpaceMargin));
    EXPECT_EQ(cached, (Q38PLEPlacement::Resolution{cacheFolder() / "model.safetensors.index.json", true}));
    EXPECT_EQ(messages_, std::vector<std::string>{"Caching the packaged PLE table on the internal SSD"});
    EXPECT_EQ(readAll(cacheFolder() / "shards/a.safetensors"), readAll(root_ / "shards/a.safetensors"));
    EXPECT_FALSE(fs::exists(cacheFolder() / "shards/c.safetensors"));
    const std::string identity = sha256Hex(readAll(root_ / "ZANDREL_PLE_STORE.json") +
                                           readAll(root_ / "model.safetensors.index.json"));
    EXPECT_EQ(readAll(cacheFolder() / "CACHE_RECEIPT.sha256"), identity + "\n");
    const HFSafetensorsIndex index = HFSafetensorsIndex::decode(readAll(cached->indexURL));
    EXPECT_EQ(index.weightMap, (std::map<std::string, std::string>{{kTableTensor0, "shards/a.safetensors"},
                                                                   {kTableTensor1, "shards/b.safetensors"}}));
    EXPECT_EQ(index.metadata->totalSize, 1234);
    EXPECT_EQ(cacheRootEntries(), (std::vector<std::string>{".qwen-ple-1.lock", "qwen-ple-1"}));

    // A receipt with surrounding blanks still matches: nothing is copied again.
    std::ofstream(cacheFolder() / "CACHE_RECEIPT.sha256") << "  " << identity << " \n\n";
    messages_.clear();
    EXPECT_EQ(resolve(volumes()), cached);
    EXPECT_TRUE(messages_.empty());

    // A changed manifest gives another identity: the cache is rebuilt in place of the old one.
    manifest_["unused"] = "changed";
    writeManifest();
    EXPECT_EQ(resolve(volumes()), cached);
    EXPECT_EQ(messages_, std::vector<std::string>{"Caching the packaged PLE table on the internal SSD"});
    EXPECT_NE(readAll(cacheFolder() / "CACHE_RECEIPT.sha256"), identity + "\n");
    EXPECT_EQ(cacheRootEntries(), (std::vector<std::string>{".qwen-ple-1.lock", "qwen-ple-1"}));

    // A cached file of the wrong size is not trusted.
    fs::resize_file(cacheFolder() / "shards/b.safetensors", 3);
    messages_.clear();
    resolve(volumes());
    EXPECT_EQ(messages_.size(), 1U);
    EXPECT_EQ(readAll(cacheFolder() / "shards/b.safetensors"), readAll(root_ / "shards/b.safetensors"));
}

TEST_F(Q38PLEPlacementTest, RefusesManifestsThatDoNotDescribeTheTable) {
    const nlohmann::json valid = manifest_;
    const std::vector<std::pair<std::string, nlohmann::json>> layoutCases = {
        {"artifact_id", "qwen/ple"},
        {"artifact_id", "qwen_ple"},
        {"artifact_id", ""},
        {"index", "/model.safetensors.index.json"},
        {"index", "x/../model.safetensors.index.json"},
        {"version", 2},
        {"format", "other"},
    };
    for (const auto& [key, value] : layoutCases) {
        manifest_ = valid;
        manifest_[key] = value;
        expectInvalid("unsupported format or layout");
    }
    manifest_ = valid;
    manifest_["files"].push_back(fileEntry("shards/c.safetensors"));
    expectInvalid("file list does not exactly cover the indexed PLE tensors");
    manifest_ = valid;
    manifest_["files"].erase(1);
    expectInvalid("file list does not exactly cover the indexed PLE tensors");
    manifest_ = valid;
    manifest_["files"][0]["sha256"] = std::string(63, 'a');
    expectInvalid("file path or digest is invalid");

    manifest_ = valid;
    manifest_["files"][1]["byte_count"] = manifest_["files"][1]["byte_count"].get<std::int64_t>() + 1;
    writeManifest();
    try {
        resolve(volumes());
        ADD_FAILURE() << "no error";
    } catch (const Q38PLEPlacementError& error) {
        EXPECT_EQ(error.errorCase(), Q38PLEPlacementErrorCase::truncatedFile);
        EXPECT_EQ(std::string(error.what()), "Packaged Qwen PLE file has an unexpected size: " +
                                                 (root_ / "shards/b.safetensors").string());
    }

    // Upper-case digits pass validation but not the copy's comparison; the build leaves nothing.
    manifest_ = valid;
    std::string upper = manifest_["files"][1]["sha256"];
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    manifest_["files"][1]["sha256"] = upper;
    expectInvalid("cached file digest differs: shards/b.safetensors");
    EXPECT_EQ(cacheRootEntries(), std::vector<std::string>{".qwen-ple-1.lock"});
}

TEST_F(Q38PLEPlacementTest, ConcurrentBuildersShareOneCacheAndNeverRemoveIt) {
    constexpr int kBuilders = 6;
    std::barrier start(kBuilders);
    std::mutex lock;
    std::vector<std::optional<Q38PLEPlacement::Resolution>> results(kBuilders);
    std::vector<ino_t> folders(kBuilders);
    std::atomic<int> builds = 0;
    std::atomic<int> failures = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < kBuilders; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                results[static_cast<std::size_t>(i)] = Q38PLEPlacement::resolve(
                    root_, cacheBase_,
                    [&](const std::string& line) {
                        if (line.starts_with("Caching")) {
                            ++builds;
                        }
                    },
                    volumes());
                // What one builder returned must stay in place for it while the others finish.
                struct stat status {};
                ::stat(cacheFolder().c_str(), &status);
                const std::lock_guard guard(lock);
                folders[static_cast<std::size_t>(i)] = status.st_ino;
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(builds.load(), 1);
    for (int i = 0; i < kBuilders; ++i) {
        EXPECT_EQ(results[static_cast<std::size_t>(i)], results[0]);
        EXPECT_EQ(folders[static_cast<std::size_t>(i)], folders[0]);
    }
    ASSERT_TRUE(results[0].has_value());
    EXPECT_TRUE(results[0]->usedInternalCache);
    EXPECT_EQ(readAll(cacheFolder() / "shards/b.safetensors"), readAll(root_ / "shards/b.safetensors"));
    EXPECT_EQ(cacheRootEntries(), (std::vector<std::string>{".qwen-ple-1.lock", "qwen-ple-1"}));
}

// The manifest, the index and the table's shards are read from the model folder only: a link that
// leads out of it is refused before anything is copied, and a FIFO in the manifest's place is
// refused without waiting for a writer.
TEST_F(Q38PLEPlacementTest, ReadsOnlyRegularFilesInsideTheModelFolder) {
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);
    for (const std::string name :
         {"shards/b.safetensors", "model.safetensors.index.json", "ZANDREL_PLE_STORE.json"}) {
        SCOPED_TRACE(name);
        // The same bytes, so that only where the file lies differs.
        const fs::path moved = elsewhere / fs::path(name).filename();
        fs::rename(root_ / name, moved);
        fs::create_symlink(moved, root_ / name);
        EXPECT_THROW(resolve(volumes()), OutsideFileError);
        EXPECT_FALSE(fs::exists(cacheFolder()));
        fs::remove(root_ / name);
        fs::rename(moved, root_ / name);
    }

    const fs::path manifest = root_ / "ZANDREL_PLE_STORE.json";
    fs::remove(manifest);
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    fifotest::callWithoutWaitingOnFifo(manifest, [&] { EXPECT_THROW(resolve(volumes()), OutsideFileError); });
}

}  // namespace
}  // namespace zandrel
