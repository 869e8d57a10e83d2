#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/CLIGenerationProgressPrinter.hpp"
#include "cli/support/CLIVideoGenerationPresentation.hpp"

namespace zandrel {
namespace {

using Stage = GenerationStage;

std::string humanOutput(const std::vector<GenerationProgress>& events) {
    std::string output;
    auto handler = CLIGenerationProgressPrinter::makeProgressHandler([&](const std::string& text) { output += text; });
    for (const auto& event : events) {
        handler(event);
    }
    return output;
}

TEST(CLIGenerationProgressPrinter, ProgressLineHasTheFixedForm) {
    EXPECT_EQ(CLIGenerationProgressPrinter::progressJSONLine("denoising", 3, 20),
              R"({"event":"progress","stage":"denoising","step":3,"total_steps":20})");
}

TEST(CLIGenerationProgressPrinter, LoadingWithoutDownloadIsOneLine) {
    EXPECT_EQ(humanOutput({{Stage::loadingModel, 0, 1}, {Stage::loadingVAE, 0, 1}}), "Loading model…\n\nLoading VAE…\n");
}

TEST(CLIGenerationProgressPrinter, DownloadCountsWithCarriageReturnAndEndsItsLine) {
    EXPECT_EQ(humanOutput({{Stage::loadingModel, 1, 3}, {Stage::loadingModel, 2, 3}, {Stage::decoding, 0, 1}}),
              "\rDownloading model (1/3)\rDownloading model (2/3)\nDecoding…\n");
}

TEST(CLIGenerationProgressPrinter, DenoisingCountsFromOneAndSkipsRepeats) {
    EXPECT_EQ(humanOutput({{Stage::denoising, 0, 2}, {Stage::denoising, 0, 2}, {Stage::denoising, 1, 2},
                           {Stage::saving, 0, 1}}),
              "\rGenerating (1/2)\rGenerating (2/2)\n\nSaving…\n");
}

TEST(CLIGenerationProgressPrinter, CountedLoadingStagesRunIntoTheNextStage) {
    EXPECT_EQ(humanOutput({{Stage::loadingTransformer, 1, 2}, {Stage::encodingReferenceImages, 2, 2},
                           {Stage::encodingText, 0, 1}}),
              "\rLoading transformer (1/2)\rEncoding reference images (2/2)\nEncoding prompt…\n");
}

TEST(CLIGenerationProgressPrinter, JSONHandlerDropsExactRepeatsOnly) {
    std::string output;
    auto handler =
        CLIGenerationProgressPrinter::makeJSONProgressHandler([&](const std::string& text) { output += text; });
    handler({Stage::denoising, 1, 4});
    handler({Stage::denoising, 1, 4});
    handler({Stage::denoising, 1, 5});
    EXPECT_EQ(output,
              "{\"event\":\"progress\",\"stage\":\"denoising\",\"step\":1,\"total_steps\":4}\n"
              "{\"event\":\"progress\",\"stage\":\"denoising\",\"step\":1,\"total_steps\":5}\n");
}

std::string presented(CLIVideoGenerationPresentation presentation, const std::vector<VideoGenerationEvent>& events) {
    std::string output;
    presentation.write = [&](const std::string& text) { output += text; };
    auto handler = presentation.eventHandler();
    if (!handler) {
        return "<no handler>";
    }
    for (const auto& event : events) {
        (*handler)(event);
    }
    return output;
}

const std::vector<VideoGenerationEvent> kVideoEvents = {
    {VideoGenerationEvent::Diagnostic{"note\n"}},
    {VideoGenerationEvent::Progress{"denoising", 0, 2}},
    {VideoGenerationEvent::Progress{"window", 0, 3}},
    {VideoGenerationEvent::Progress{"decoding", 0, 1}},
    {VideoGenerationEvent::ProgressFinished{}},
};

TEST(CLIVideoGenerationPresentation, HumanTextWhenNeitherQuietNorJSON) {
    EXPECT_EQ(presented({false, false, {}}, kVideoEvents), "note\nDenoising 1/2\nH3 window 1/3\ndecoding\n");
}

TEST(CLIVideoGenerationPresentation, QuietAloneShowsNothing) {
    EXPECT_EQ(presented({true, false, {}}, kVideoEvents), "<no handler>");
}

TEST(CLIVideoGenerationPresentation, JSONWinsOverQuietAndHidesDiagnostics) {
    EXPECT_EQ(presented({true, true, {}}, kVideoEvents),
              "{\"event\":\"progress\",\"stage\":\"denoising\",\"step\":0,\"total_steps\":2}\n"
              "{\"event\":\"progress\",\"stage\":\"window\",\"step\":0,\"total_steps\":3}\n"
              "{\"event\":\"progress\",\"stage\":\"denoising\",\"step\":2,\"total_steps\":2}\n"
              "{\"event\":\"progress\",\"stage\":\"decoding\",\"step\":0,\"total_steps\":1}\n"
              "{\"event\":\"progress\",\"stage\":\"decoding\",\"step\":1,\"total_steps\":1}\n"
              "{\"event\":\"progress\",\"stage\":\"window\",\"step\":3,\"total_steps\":3}\n");
}

}  // namespace
}  // namespace zandrel
