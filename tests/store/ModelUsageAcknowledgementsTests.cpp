#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/JsonRead.hpp"
#include "store/ModelUsageAcknowledgements.hpp"
#include "store/ZandrelModelPaths.hpp"
#include "support/ConcurrentTestProcesses.hpp"
#include "support/FifoTestSupport.hpp"
#include "support/FileInspection.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

class ModelUsageAcknowledgementsTest : public TemporaryFolderTest {
protected:
    std::filesystem::path file_ = folder_ / "data" / "usage_acknowledgements.json";
};

TEST_F(ModelUsageAcknowledgementsTest, RecordsEachModelOnceInAPrivateFile) {
    EXPECT_EQ(ModelUsageAcknowledgements::fileURL(),
              ZandrelModelPaths::applicationSupportBase() / "usage_acknowledgements.json");
    EXPECT_FALSE(ModelUsageAcknowledgements::load(file_).contains("text-chat-gemma4"));

    ModelUsageAcknowledgements::record("Text-Chat-Gemma4", file_);
    ModelUsageAcknowledgements::record("text-chat-gemma4", file_);
    ModelUsageAcknowledgements::record("speech-asr-parakeet", file_);
    EXPECT_EQ(fileMode(file_), 0600);
    const auto recorded = ModelUsageAcknowledgements::load(file_);
    EXPECT_EQ(recorded.modelIDs, (std::vector<std::string>{"text-chat-gemma4", "speech-asr-parakeet"}));
    EXPECT_TRUE(recorded.contains("TEXT-CHAT-GEMMA4"));
}

TEST_F(ModelUsageAcknowledgementsTest, AnUnreadableRecordCountsForNothingAndIsNotOverwritten) {
    std::filesystem::create_directories(file_.parent_path());
    for (const char* text : {"{broken", R"({"schema_version": 2, "model_ids": ["m"]})"}) {
        std::ofstream(file_) << text;
        EXPECT_FALSE(ModelUsageAcknowledgements::loadLeniently(file_).contains("m")) << text;
        EXPECT_ANY_THROW(ModelUsageAcknowledgements::record("m", file_)) << text;
        EXPECT_EQ(fileContents(file_), text);
    }
}

TEST_F(ModelUsageAcknowledgementsTest, ARecordTooLargeOrNotARegularFileIsRefusedAndKept) {
    std::filesystem::create_directories(file_.parent_path());
    const std::string oversized(ModelUsageAcknowledgements::maximumFileBytes + 1, ' ');
    std::ofstream(file_) << oversized;
    EXPECT_FALSE(ModelUsageAcknowledgements::loadLeniently(file_).contains("m"));
    try {
        ModelUsageAcknowledgements::record("m", file_);
        ADD_FAILURE() << "recorded over an oversized file";
    } catch (const ModelUsageAcknowledgementsError& error) {
        EXPECT_EQ(error.errorCase(), ModelUsageAcknowledgementsErrorCase::unreadable);
        EXPECT_EQ(std::string(error.what()), "Cannot read the usage acknowledgements: " + file_.string() +
                                                 " is larger than the 16777216-byte limit.");
    }
    EXPECT_EQ(fileContents(file_).size(), oversized.size());

    std::filesystem::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    EXPECT_THROW(
        fifotest::callWithoutWaitingOnFifo(file_, [&] { ModelUsageAcknowledgements::record("m", file_); }),
        ModelUsageAcknowledgementsError);
    EXPECT_TRUE(std::filesystem::is_fifo(file_));
}

TEST_F(ModelUsageAcknowledgementsTest, ARepeatedKeyFailsTheRecordAndKeepsIt) {
    std::filesystem::create_directories(file_.parent_path());
    const std::string text = R"({"schema_version": 1, "model_ids": ["a"], "model_ids": []})";
    std::ofstream(file_) << text;
    try {
        (void)ModelUsageAcknowledgements::load(file_);
        ADD_FAILURE() << "a record with a repeated key loaded";
    } catch (const JsonDecodingError& error) {
        EXPECT_EQ(error.errorCase(), JsonDecodingError::Case::duplicateKey);
        EXPECT_EQ(error.path(), "model_ids");
    }
    EXPECT_THROW(ModelUsageAcknowledgements::record("b", file_), JsonDecodingError);
    EXPECT_EQ(fileContents(file_), text);
}

TEST_F(ModelUsageAcknowledgementsTest, RecordingSweepsTheTemporariesOfKilledWriters) {
    std::filesystem::create_directories(file_.parent_path());
    const auto stale = file_.parent_path() / ".usage_acknowledgements.json.zandrel-Zz09Zz09Zz09";
    const auto other = file_.parent_path() / ".model_locations.json.zandrel-Zz09Zz09Zz09";
    std::ofstream(stale) << R"({"schema_version": 1, "model_ids": ["half)";
    std::ofstream(other) << "keep";
    ModelUsageAcknowledgements::record("a", file_);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(fileContents(other), "keep");

    // Also when the model was already recorded and nothing is written.
    std::ofstream(stale) << "";
    ModelUsageAcknowledgements::record("a", file_);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

constexpr const char* kRecorderFileVariable = "ZANDREL_TEST_ACKNOWLEDGEMENTS_FILE";
constexpr const char* kRecorderKeyVariable = "ZANDREL_TEST_ACKNOWLEDGEMENTS_KEY";
constexpr int kRecorderProcesses = 8;
constexpr int kRecordsPerProcess = 5;

// Run only as a child of the test below: records models of its own, one at a time.
TEST(ModelUsageAcknowledgementsRecorderChild, DISABLED_RecordsItsOwnModels) {
    const auto setting = processtest::childSetting(kRecorderFileVariable, kRecorderKeyVariable);
    ASSERT_TRUE(setting);
    const std::string& file = setting->file;
    const std::string& key = setting->index;
    for (int index = 0; index < kRecordsPerProcess; ++index) {
        ModelUsageAcknowledgements::record("model-" + key + "-" + std::to_string(index), file);
    }
}

TEST_F(ModelUsageAcknowledgementsTest, RecordsFromProcessesRunningAtOnceAreAllKept) {
    processtest::runTestProcessesAtOnce(kRecorderProcesses, "ModelUsageAcknowledgementsRecorderChild.*",
                                        {{kRecorderFileVariable, file_.string()}}, kRecorderKeyVariable);
    const auto recorded = ModelUsageAcknowledgements::load(file_);
    EXPECT_EQ(recorded.modelIDs.size(), static_cast<std::size_t>(kRecorderProcesses * kRecordsPerProcess));
    for (int process = 0; process < kRecorderProcesses; ++process) {
        for (int index = 0; index < kRecordsPerProcess; ++index) {
            const std::string id = "model-" + std::to_string(process) + "-" + std::to_string(index);
            EXPECT_TRUE(recorded.contains(id)) << id;
        }
    }
}

}  // namespace
}  // namespace zandrel
