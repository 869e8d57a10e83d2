#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/CatalogSourceAddresses.hpp"
#include "catalog/ManagedAdapterSpec.hpp"

namespace zandrel {

// The adapters the program can install by id, in listing order.
struct ManagedAdapterCatalog {
    ManagedAdapterCatalog() = delete;

    // Stands where a release's commit or digest has not been fixed yet. It never matches a real
    // file, so an adapter carrying it cannot pass verification until the release data lands.
    static constexpr std::string_view unpinned = catalogsource::unpinned;

    static constexpr std::string_view pelioPlatformAssistantID = "pelio-platform-assistant";
    static constexpr std::string_view qwen38PiID = "qwen38-27b-pi";
    static constexpr std::string_view flux2DevTurboEightStepID = "flux2-dev-turbo-8step";
    static constexpr std::string_view flux2DevTurboEightStepRevision = unpinned;
    static constexpr std::string_view flux2DevLoRAFormat = "diffusers.flux2.transformer-lora";
    static constexpr std::string_view scail2LightX2VFourStepID = "scail2-lightx2v-4step";
    static constexpr std::string_view scail2LightX2VFourStepRevision = unpinned;
    static constexpr std::string_view miniMaxH3TurboFourStepID = "minimax-h3-turbo-4step";
    static constexpr std::string_view miniMaxH3TurboFourStepRevision = unpinned;
    static constexpr std::string_view miniMaxH3LightX2VFourStepID = "minimax-h3-lightx2v-4step";
    static constexpr std::string_view miniMaxH3LightX2VFourStepRevision = unpinned;
    static constexpr std::string_view miniMaxH3LightX2VEightStepV1ID = "minimax-h3-lightx2v-8step-v1";
    static constexpr std::string_view miniMaxH3LightX2VFourStepV1_768pID =
        "minimax-h3-lightx2v-4step-v1-768p";
    // One commit published both v1.0 adapters above.
    static constexpr std::string_view miniMaxH3LightX2VV1Revision = unpinned;
    static constexpr std::string_view miniMaxH3LightX2VEightStepV1_768pID =
        "minimax-h3-lightx2v-8step-v1-768p";
    static constexpr std::string_view miniMaxH3LightX2VEightStepV1_768pRevision = unpinned;
    static constexpr std::string_view miniMaxH3LightX2VRef2VFourStepV01ID =
        "minimax-h3-lightx2v-ref2v-4step-v0.1";
    static constexpr std::string_view miniMaxH3LightX2VRef2VFourStepV01Revision = unpinned;
    static constexpr std::string_view miniMaxH3FastH3VSADataFreeID = "minimax-h3-fasth3-vsa-datafree-4step";
    static constexpr std::string_view miniMaxH3FastH3VSADataFreeRevision = unpinned;
    static constexpr std::string_view ltx25PixelSpatialUpscalerID = "ltx25-pixel-spatial-upscaler-x2";
    static constexpr std::string_view ltx25PixelSpatialUpscalerRevision = unpinned;

    // Built once, on first use, and never changed.
    static const std::vector<ManagedAdapterSpec>& allSpecs();

    // Trimmed and lower-cased, then matched exactly against the ids; the first match wins.
    static std::optional<ManagedAdapterSpec> spec(std::string_view idText);

    // Whether `path` is, character for character, the Qwen3.8 Pi adapter's file in the default
    // adapters folder; that adapter brings its own sampling defaults.
    static bool isQwen38PiAdapter(std::string_view path);

    // For a text naming a catalog adapter: its verified main file, after the base-model check.
    // Nothing for any other text. Raises ManagedAdapterResolutionError (incompatibleBaseModel,
    // notInstalled) or the error of reading a file.
    static std::optional<std::filesystem::path> resolveInstalledReference(
        std::string_view text, std::string_view baseModelID, const std::filesystem::path& adaptersRoot);
};

}  // namespace zandrel
