#include "catalog/ManagedModelComponentPresets.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace zandrel::ManagedModelComponentPresets {

namespace {

using Ref = ZandrelModelManifest::ComponentRef;
using Components = ZandrelModelManifest::Components;

Ref local(const char* path) {
    return Ref::local(path);
}

// The model's own folder first, then the same folder inside each donor model in order.
Ref ownOrFrom(const char* path, std::initializer_list<const char*> donors) {
    std::vector<Ref> candidates{Ref::local(path)};
    for (const char* donor : donors) {
        candidates.push_back(Ref::model(donor, path));
    }
    return Ref::anyOf(std::move(candidates));
}

}  // namespace

Components rootText() {
    static const Components preset{.tokenizer = local("."), .textEncoder = local(".")};
    return preset;
}

Components kelvaraText() {
    static const Components preset{
        .tokenizer = ownOrFrom("tokenizer", {"image-klein-nano", "image-klein-max"}),
        .textEncoder = ownOrFrom("text_encoder", {"image-klein-nano", "image-klein-max"}),
    };
    return preset;
}

Components denseLFM2Text() {
    static const Components preset{.tokenizer = local("4bit"), .textEncoder = local("4bit")};
    return preset;
}

Components diffusers() {
    static const Components preset{
        .tokenizer = local("tokenizer"),
        .textEncoder = local("text_encoder"),
        .transformer = local("transformer"),
        .vae = local("vae"),
        .scheduler = local("scheduler"),
    };
    return preset;
}

Components kleinHybrid() {
    static const Components preset{
        .tokenizer = ownOrFrom("tokenizer", {"image-klein-shared"}),
        .textEncoder = ownOrFrom("text_encoder", {"image-klein-shared"}),
        .transformer = local("transformer"),
        .vae = ownOrFrom("vae", {"image-klein-shared"}),
        .scheduler = ownOrFrom("scheduler", {"image-klein-shared"}),
    };
    return preset;
}

Components kleinShared() {
    static const Components preset{
        .tokenizer = local("tokenizer"),
        .textEncoder = local("text_encoder"),
        .vae = local("vae"),
        .scheduler = local("scheduler"),
    };
    return preset;
}

Components rerevuImage() {
    static const Components preset{
        .tokenizer = local("tokenizer"),
        .textEncoder = local("text_encoder-mlx-4bit"),
        .transformer = local("transformer-packed-mflux"),
        .vae = local("vae"),
        .scheduler = local("scheduler"),
    };
    return preset;
}

Components zetaBaseHybrid() {
    static const Components preset{
        .tokenizer = ownOrFrom("tokenizer", {"image-zimage-max", "image-zimage-nano"}),
        .textEncoder = ownOrFrom("text_encoder", {"image-zimage-max", "image-zimage-nano"}),
        .transformer = local("transformer"),
        .vae = ownOrFrom("vae", {"image-zimage-max", "image-zimage-nano"}),
        .scheduler = ownOrFrom("scheduler", {"image-zimage-max", "image-zimage-nano"}),
    };
    return preset;
}

Components rootTextTransformer() {
    static const Components preset{
        .tokenizer = local("."), .textEncoder = local("."), .transformer = local(".")};
    return preset;
}

Components ideogram4() {
    static const Components preset{
        .tokenizer = local("tokenizer"),
        .textEncoder = local("text_encoder"),
        .transformer = local("transformer"),
        .unconditionalTransformer = local("unconditional_transformer"),
        .vae = local("vae"),
        .scheduler = local("scheduler"),
    };
    return preset;
}

Components rootTextTransformerVAE() {
    static const Components preset{
        .tokenizer = local("."),
        .textEncoder = local("."),
        .transformer = local("."),
        .vae = local("."),
    };
    return preset;
}

Components sam() {
    static const Components preset{.tokenizer = local("tokenizer")};
    return preset;
}

Components falconPerception() {
    static const Components preset{.tokenizer = Ref::anyOf({local("tokenizer"), local(".")})};
    return preset;
}

}  // namespace zandrel::ManagedModelComponentPresets
