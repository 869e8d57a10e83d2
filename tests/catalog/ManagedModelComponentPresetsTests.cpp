#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "catalog/ManagedModelComponentPresets.hpp"
#include "store/ManagedModelID.hpp"

namespace zandrel {
namespace {

using Ref = ZandrelModelManifest::ComponentRef;
namespace Presets = ManagedModelComponentPresets;

void collectModelReferences(const Ref& ref, std::vector<Ref::Model>& found) {
    if (const auto* model = std::get_if<Ref::Model>(&ref.kind)) {
        found.push_back(*model);
    } else if (const auto* anyOf = std::get_if<Ref::AnyOf>(&ref.kind)) {
        for (const auto& candidate : anyOf->candidates) {
            collectModelReferences(candidate, found);
        }
    }
}

TEST(ManagedModelComponentPresets, PrefersTheModelsOwnFolderOverItsDonors) {
    const auto kelvara = Presets::kelvaraText();
    EXPECT_EQ(kelvara.tokenizer,
              Ref::anyOf({Ref::local("tokenizer"), Ref::model("image-klein-nano", "tokenizer"),
                          Ref::model("image-klein-max", "tokenizer")}));
    EXPECT_FALSE(kelvara.transformer || kelvara.vae || kelvara.scheduler);
    EXPECT_EQ(Presets::falconPerception().tokenizer, Ref::anyOf({Ref::local("tokenizer"), Ref::local(".")}));
}

TEST(ManagedModelComponentPresets, BorrowOnlyFromManagedModelsAndTheSameFolderName) {
    const std::vector<std::function<ZandrelModelManifest::Components()>> presets{
        Presets::rootText,
        Presets::kelvaraText,
        Presets::denseLFM2Text,
        Presets::diffusers,
        Presets::kleinHybrid,
        Presets::kleinShared,
        Presets::rerevuImage,
        Presets::zetaBaseHybrid,
        Presets::rootTextTransformer,
        Presets::ideogram4,
        Presets::rootTextTransformerVAE,
        Presets::sam,
        Presets::falconPerception};
    for (const auto& preset : presets) {
        const auto components = preset();
        for (const auto& slot : {components.tokenizer, components.textEncoder, components.transformer,
                                 components.unconditionalTransformer, components.vae, components.scheduler}) {
            if (!slot) {
                continue;
            }
            std::vector<Ref::Model> references;
            collectModelReferences(*slot, references);
            for (const auto& reference : references) {
                EXPECT_TRUE(managedModelID(reference.modelID)) << reference.modelID;
                EXPECT_TRUE(std::holds_alternative<Ref::AnyOf>(slot->kind)) << reference.modelID;
                EXPECT_EQ(std::get<Ref::AnyOf>(slot->kind).candidates.front(), Ref::local(reference.path));
            }
        }
    }
}

}  // namespace
}  // namespace zandrel
