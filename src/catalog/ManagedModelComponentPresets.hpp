#pragma once

#include "store/ZandrelModelManifest.hpp"

namespace zandrel {

// Component layouts that several catalog manifest templates share. Each is built once, on
// first use, and handed out as a copy.
namespace ManagedModelComponentPresets {

// Tokenizer and text encoder at the model root.
ZandrelModelManifest::Components rootText();
// The personal chat model borrows the text parts of an installed Klein image model when it has
// none of its own.
ZandrelModelManifest::Components kelvaraText();
// The dense LFM2.5 checkpoint lies in its "4bit" sub-folder.
ZandrelModelManifest::Components denseLFM2Text();
ZandrelModelManifest::Components diffusers();
ZandrelModelManifest::Components kleinHybrid();
ZandrelModelManifest::Components kleinShared();
ZandrelModelManifest::Components rerevuImage();
ZandrelModelManifest::Components zetaBaseHybrid();
ZandrelModelManifest::Components rootTextTransformer();
ZandrelModelManifest::Components ideogram4();
ZandrelModelManifest::Components rootTextTransformerVAE();
ZandrelModelManifest::Components sam();
ZandrelModelManifest::Components falconPerception();

}  // namespace ManagedModelComponentPresets

}  // namespace zandrel
