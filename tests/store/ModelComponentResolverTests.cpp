#include <gtest/gtest.h>

#include "store/ModelComponentResolver.hpp"
#include "store/StoreTestSupport.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Ref = ManifestComponentRef;
using Case = ModelComponentResolver::ResolutionErrorCase;
using Component = ModelComponent;

class ModelComponentResolverTest : public TemporaryFolderTest {
protected:
    std::filesystem::path model_ = folder_ / "models" / "image-qwen-21";
    std::filesystem::path encoder_ = folder_ / "models" / "text-encoder-ltx-gemma3-12b-4bit";
    std::filesystem::path outside_ = folder_ / "outside";

    void SetUp() override {
        std::filesystem::create_directories(model_ / "vae");
        std::filesystem::create_directories(model_ / "transformer");
        std::filesystem::create_directories(outside_);
        storetest::makeModelFolder(encoder_, "text-encoder-ltx-gemma3-12b-4bit");
        std::filesystem::create_directories(encoder_ / "text_encoder");
        std::filesystem::create_directory_symlink(outside_, model_ / "escape");
        std::filesystem::create_directory_symlink(model_ / "vae", model_ / "vae-link");
    }

    ModelComponentResolver resolverFor(const Ref& reference) const {
        ZandrelModelManifest manifest{3, "image-qwen-21"};
        manifest.components = ManifestComponents{};
        manifest.components->vae = reference;
        return ModelComponentResolver(model_, manifest,
                                      [this](ManagedModelID id) -> std::optional<std::filesystem::path> {
                                          if (id == ManagedModelID::ltxGemma3TwelveB4Bit) {
                                              return encoder_;
                                          }
                                          return std::nullopt;
                                      });
    }

    // The error case of resolving the vae through `reference`, or nothing when it resolves.
    std::optional<Case> refusal(const Ref& reference, std::string* message = nullptr) const {
        try {
            resolverFor(reference).resolveDirectory(Component::vae, "vae");
            return std::nullopt;
        } catch (const ModelComponentResolver::ResolutionError& error) {
            if (message != nullptr) {
                *message = error.what();
            }
            return error.errorCase();
        }
    }
};

TEST_F(ModelComponentResolverTest, ReferencesResolveInsideModelFolders) {
    const auto canonicalModel = std::filesystem::canonical(model_);
    EXPECT_EQ(resolverFor(Ref::local("vae")).resolveDirectory(Component::vae, "unused").directory,
              canonicalModel / "vae");
    EXPECT_EQ(resolverFor(Ref::local("vae-link")).resolveDirectory(Component::vae, "unused").directory,
              canonicalModel / "vae");
    const auto viaModel = resolverFor(Ref::model("text-encoder-ltx-gemma3-12b-4bit", "text_encoder"))
                              .resolveDirectory(Component::vae, "unused");
    EXPECT_EQ(viaModel.directory, std::filesystem::canonical(encoder_) / "text_encoder");
    ASSERT_TRUE(viaModel.manifest);
    EXPECT_EQ(viaModel.manifest->id, "text-encoder-ltx-gemma3-12b-4bit");

    const auto alternatives = Ref::anyOf(
        {Ref::local("missing"), Ref::remote("org/r", std::nullopt, "vae"), Ref::local("transformer")});
    EXPECT_EQ(resolverFor(alternatives).resolveDirectory(Component::vae, "unused").directory,
              canonicalModel / "transformer");

    const ModelComponentResolver withoutManifest(model_, std::nullopt);
    EXPECT_EQ(withoutManifest.resolveDirectory(Component::transformer, "transformer").directory,
              canonicalModel / "transformer");
}

TEST_F(ModelComponentResolverTest, HostileReferencesAreRefused) {
    struct Row {
        Ref reference;
        Case expected;
    };
    const Row rows[] = {
        {Ref::absolute(outside_.string()), Case::absolutePathRefused},
        {Ref::local(outside_.string()), Case::leavesModelDirectory},
        {Ref::local("../../outside"), Case::leavesModelDirectory},
        {Ref::local("vae/../../../outside"), Case::leavesModelDirectory},
        {Ref::local("escape"), Case::leavesModelDirectory},
        {Ref::model("text-encoder-ltx-gemma3-12b-4bit", "../image-qwen-21"), Case::leavesModelDirectory},
        {Ref::model("../../outside", "x"), Case::unknownModel},
        {Ref::model("text-chat-gemma4", "x"), Case::missingModel},
        {Ref::remote("org/r", "abc", "vae"), Case::remoteUnsupported},
        {Ref::local("absent"), Case::missingDirectory},
        {Ref::anyOf({Ref::absolute("/"), Ref::local("escape")}), Case::noCandidate},
        {Ref::anyOf({}), Case::noCandidate},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(refusal(row.reference), row.expected) << row.reference.toJson().dump();
    }
    const ModelComponentResolver withoutManifest(model_, std::nullopt);
    EXPECT_THROW(withoutManifest.resolveDirectory(Component::vae, "../../outside"),
                 ModelComponentResolver::ResolutionError);
}

TEST_F(ModelComponentResolverTest, MessagesNameTheComponentAndEveryAlternative) {
    std::string message;
    refusal(Ref::remote("org/r", std::nullopt, "vae"), &message);
    EXPECT_EQ(message, "Component vae references remote content (org/r), which is not yet supported.");
    refusal(Ref::anyOf({Ref::model("nope", "x"), Ref::local("absent")}), &message);
    EXPECT_EQ(message,
              "Component vae could not be resolved from anyOf candidates.\n"
              "  - Component vae references unknown model id: nope\n"
              "  - Missing component directory for vae: " +
                  (model_ / "absent").string());
}

}  // namespace
}  // namespace zandrel
