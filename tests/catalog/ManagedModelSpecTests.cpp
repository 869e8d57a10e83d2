#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/ManagedModelSpec.hpp"

namespace zandrel {
namespace {

using Upstream = ManagedModelManifestTemplate::UpstreamRepoSource;

ManagedModelSpec::Fields fields(std::string id, ManagedModelCategory category) {
    ManagedModelSpec::Fields made;
    made.id = std::move(id);
    made.category = category;
    return made;
}

TEST(ManagedModelSpec, DropsTheProfileOfACommandLineOnlyModel) {
    auto cliOnly = fields("text-embed-qwen3-0.6b", ManagedModelCategory::textEmbed);
    cliOnly.apiAvailability = ManagedModelAPIAvailability::cliOnly;
    cliOnly.apiProfile = ManagedModelAPIProfile::textCode(8192, 1024);
    EXPECT_EQ(ManagedModelSpec(cliOnly).apiProfile(), std::nullopt);

    auto served = cliOnly;
    served.apiAvailability = ManagedModelAPIAvailability::served;
    EXPECT_EQ(ManagedModelSpec(served).apiProfile(), ManagedModelAPIProfile::textCode(8192, 1024));
}

TEST(ManagedModelSpec, FallsBackToTheCompanionProfileOfItsIdAndCategory) {
    const ManagedModelSpec embedding(fields("text-embed-qwen3-0.6b", ManagedModelCategory::textEmbed));
    EXPECT_EQ(embedding.apiProfile(),
              ManagedModelAPIProfile::companion("text-embed-qwen3-0.6b", ManagedModelCategory::textEmbed));
    ASSERT_TRUE(embedding.apiProfile());
    EXPECT_EQ(embedding.apiProfile()->task, ManagedModelAPITask::embeddings);

    EXPECT_EQ(ManagedModelSpec(fields("text-chat-example", ManagedModelCategory::textChat)).apiProfile(),
              std::nullopt);
    // The Qwen Image Edit names get their profile whatever the category says.
    const ManagedModelSpec edit(fields("image-qwen-edit-2511", ManagedModelCategory::textChat));
    ASSERT_TRUE(edit.apiProfile());
    EXPECT_EQ(edit.apiProfile()->task, ManagedModelAPITask::imageEdits);
}

TEST(ManagedModelSpec, CountsOnlyHubSourcesAsDownloadSources) {
    auto upstreamOnly = fields("text-chat-example", ManagedModelCategory::textChat);
    upstreamOnly.upstreamRepoId = "owner/model";
    upstreamOnly.upstreamRevision = "main";
    EXPECT_FALSE(ManagedModelSpec(upstreamOnly).hasAnyManagedDownloadSource());
    EXPECT_FALSE(ManagedModelSpec(upstreamOnly).canBePulledWithoutConfiguration());

    auto mounted = upstreamOnly;
    mounted.mountedHubFallbacks = {{"vision", {"owner/vision", "main", {"config.json"}, std::nullopt}}};
    EXPECT_TRUE(ManagedModelSpec(mounted).hasAnyManagedDownloadSource());
    EXPECT_TRUE(ManagedModelSpec(mounted).canBePulledWithoutConfiguration());

    auto primary = upstreamOnly;
    primary.hubFallback = HubFallbackConfig{"owner/model", std::nullopt, {"*.safetensors"}, std::nullopt};
    EXPECT_TRUE(ManagedModelSpec(primary).hasAnyManagedDownloadSource());
}

TEST(ManagedModelSpec, KnowsTheManagedIdentifierOnlyOfManagedIds) {
    EXPECT_EQ(ManagedModelSpec(fields("text-chat-gemma4-nano", ManagedModelCategory::textChat)).modelID(),
              ManagedModelID::gemma4Nano);
    EXPECT_EQ(ManagedModelSpec(fields("text-chat-gemma4-draft", ManagedModelCategory::textChat)).modelID(),
              std::nullopt);
    EXPECT_EQ(ManagedModelSpec(fields("TEXT-CHAT-GEMMA4-NANO", ManagedModelCategory::textChat)).modelID(),
              std::nullopt);
}

TEST(ManagedModelInstallShape, ComparesKindAndFileName) {
    EXPECT_EQ(ManagedModelInstallShape::singleFile("a.gguf"), ManagedModelInstallShape::singleFile("a.gguf"));
    EXPECT_NE(ManagedModelInstallShape::singleFile("a.gguf"), ManagedModelInstallShape::singleFile("b.gguf"));
    EXPECT_NE(ManagedModelInstallShape::directoryRoot(), ManagedModelInstallShape::structuredRoot());
    EXPECT_EQ(ManagedModelInstallShape(), ManagedModelInstallShape::directoryRoot());
    EXPECT_TRUE(ManagedModelInstallShape::singleFile("a.gguf").isSingleFile());
    EXPECT_EQ(ManagedModelInstallShape::structuredRoot().fileName(), "");
}

TEST(ManagedModelCategory, ParsesExactlyItsRawValues) {
    const struct {
        const char* text;
        std::optional<ManagedModelCategory> expected;
    } cases[] = {
        {"speech-diarization", ManagedModelCategory::speechDiarization},
        {"image-3d", ManagedModelCategory::image3D},
        {"image", ManagedModelCategory::image},
        {"Speech-Diarization", std::nullopt},
        {" image", std::nullopt},
        {"speechDiarization", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(fromString<ManagedModelCategory>(entry.text), entry.expected) << entry.text;
    }
    constexpr auto categories = allCases<ManagedModelCategory>();
    ASSERT_EQ(categories.size(), 27u);
    EXPECT_EQ(categories.front(), ManagedModelCategory::image);
    EXPECT_EQ(categories.back(), ManagedModelCategory::video);
}

TEST(ManagedModelValidationKind, UsesItsCaseNamesAsRawValues) {
    constexpr auto kinds = allCases<ManagedModelValidationKind>();
    EXPECT_EQ(kinds.size(), 102u);
    EXPECT_EQ(toString(ManagedModelValidationKind::deepseekV4FlashIMatrixGGUF), "deepseekV4FlashIMatrixGGUF");
    EXPECT_EQ(fromString<ManagedModelValidationKind>("hfTextChat"), ManagedModelValidationKind::hfTextChat);
    EXPECT_EQ(fromString<ManagedModelValidationKind>("HFTextChat"), std::nullopt);
}

TEST(UpstreamRepoSource, ResolvesAgainstTheSpec) {
    auto withRevision = [](std::optional<std::string> revision) {
        auto made = fields("text-chat-example", ManagedModelCategory::textChat);
        made.upstreamRepoId = "owner/model";
        made.upstreamRevision = std::move(revision);
        return ManagedModelSpec(made);
    };
    const ManagedModelSpec noUpstream(fields("text-chat-example", ManagedModelCategory::textChat));
    const struct {
        Upstream source;
        ManagedModelSpec spec;
        std::optional<std::string> expected;
    } cases[] = {
        {Upstream::spec(), withRevision("0123abcd"), "owner/model"},
        {Upstream::specPinned(), withRevision("0123abcd"), "owner/model@0123abcd"},
        {Upstream::specPinned(), withRevision(""), "owner/model"},
        {Upstream::specPinned(), withRevision(std::nullopt), "owner/model"},
        {Upstream::specPinned(), noUpstream, std::nullopt},
        {Upstream::explicitText("other/model@1"), withRevision("0123abcd"), "other/model@1"},
        {Upstream::explicitText(std::nullopt), withRevision("0123abcd"), std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.source.resolve(entry.spec), entry.expected);
    }
}

TEST(UpstreamRepoSource, ComparesKindAndExplicitText) {
    EXPECT_EQ(Upstream::explicitText("a"), Upstream::explicitText("a"));
    EXPECT_NE(Upstream::explicitText("a"), Upstream::explicitText("b"));
    EXPECT_NE(Upstream::explicitText(std::nullopt), Upstream::explicitText(""));
    EXPECT_NE(Upstream::spec(), Upstream::specPinned());
}

}  // namespace
}  // namespace zandrel
