#include <gtest/gtest.h>

#include <fstream>

#include "platform/JsonRead.hpp"
#include "store/ModelUsageAcknowledgements.hpp"
#include "store/ZandrelModelPaths.hpp"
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

}  // namespace
}  // namespace zandrel
