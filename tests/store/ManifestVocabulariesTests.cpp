#include <gtest/gtest.h>

#include "store/ManifestVocabularies.hpp"

namespace zandrel {
namespace {

TEST(ManifestVocabularies, HaveTheirFullListsInOrder) {
    EXPECT_EQ(allCases<ManifestEngine>().size(), 80u);
    EXPECT_EQ(allCases<ManifestEngine>().front(), ManifestEngine::nemotronImage);
    EXPECT_EQ(allCases<ManifestEngine>().back(), ManifestEngine::nemotronOmni);
    EXPECT_EQ(allCases<ManifestFamily>().size(), 45u);
    EXPECT_EQ(allCases<ManifestTier>().size(), 9u);
    EXPECT_EQ(allCases<ManifestVariant>().size(), 3u);
    EXPECT_EQ(allCases<ManifestPrecision>().size(), 10u);
    EXPECT_EQ(allCases<ManifestPrecision>()[6], ManifestPrecision::int8);
    EXPECT_EQ(allCases<ManifestCapability>().size(), 57u);
    EXPECT_EQ(allCases<ManifestCapability>().back(), ManifestCapability::meshGeneration);
}

TEST(ManifestVocabularies, ParseOnlyTheExactRawStrings) {
    EXPECT_EQ(fromString<ManifestEngine>("gemma-4"), ManifestEngine::gemma4);
    EXPECT_EQ(fromString<ManifestEngine>("flux3-klein"), ManifestEngine::flux3);
    EXPECT_EQ(fromString<ManifestEngine>("qwen3.5-hybrid-moe"), ManifestEngine::qwen35HybridMoE);
    EXPECT_EQ(fromString<ManifestFamily>("3d"), ManifestFamily::threeD);
    EXPECT_EQ(fromString<ManifestFamily>("flux3"), ManifestFamily::flux3);
    EXPECT_EQ(fromString<ManifestCapability>("vision_ocr"), ManifestCapability::visionOCR);
    EXPECT_EQ(fromString<ManifestCapability>("image_to_3d"), ManifestCapability::imageTo3D);
    EXPECT_EQ(fromString<ManifestTier>("base"), ManifestTier::base);
    EXPECT_EQ(fromString<ManifestVariant>("base"), ManifestVariant::base);
    EXPECT_EQ(fromString<ManifestPrecision>("unknown"), ManifestPrecision::unknown);

    EXPECT_EQ(fromString<ManifestEngine>("Gemma-4"), std::nullopt);
    EXPECT_EQ(fromString<ManifestEngine>("gemma4"), std::nullopt);
    EXPECT_EQ(fromString<ManifestEngine>(" gemma-4"), std::nullopt);
    EXPECT_EQ(fromString<ManifestFamily>("threeD"), std::nullopt);
    EXPECT_EQ(fromString<ManifestCapability>("visionOCR"), std::nullopt);
    EXPECT_EQ(fromString<ManifestCapability>("image-to-3d"), std::nullopt);
    EXPECT_EQ(fromString<ManifestPrecision>("int5"), std::nullopt);
    EXPECT_EQ(fromString<ManifestPrecision>("q4"), std::nullopt);
    EXPECT_EQ(fromString<ManifestEngine>(""), std::nullopt);
    EXPECT_EQ(fromString<ManifestFamily>(""), std::nullopt);
    EXPECT_EQ(fromString<ManifestTier>(""), std::nullopt);
    EXPECT_EQ(fromString<ManifestVariant>(""), std::nullopt);
    EXPECT_EQ(fromString<ManifestPrecision>(""), std::nullopt);
    EXPECT_EQ(fromString<ManifestCapability>(""), std::nullopt);
}

}  // namespace
}  // namespace zandrel
