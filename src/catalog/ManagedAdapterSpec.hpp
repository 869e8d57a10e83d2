#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/ManagedModelUsageRestriction.hpp"
#include "store/ModelArtifactPin.hpp"

namespace zandrel {

// A file an adapter needs beside its weights, such as its configuration.
struct ManagedAdapterFile {
    std::string downloadURL;
    ModelArtifactPin artifact;

    bool operator==(const ManagedAdapterFile&) const = default;
};

// A LoRA-style adapter the program knows by id: where it comes from, the pins its files must
// match and the base models it may be applied to. Installed at adapters root / id / version.
struct ManagedAdapterSpec {
    // The base model always joins the compatible set, so the set is never empty and an adapter
    // always fits the model it was made for.
    ManagedAdapterSpec(std::string id, std::string title, std::string version, std::string summary,
                       std::string baseModelID, std::set<std::string> compatibleBaseModelIDs,
                       std::string format, std::string license, std::optional<std::string> upstreamRevision,
                       std::optional<ManagedModelUsageRestriction> usageRestriction,
                       std::string releaseManifestURL, std::string downloadURL, ModelArtifactPin artifact,
                       std::vector<ManagedAdapterFile> companionFiles);

    // Lower case.
    std::string id;
    std::string title;
    // The install sub-folder; tied to the upstream revision, so a new release lands beside the
    // old one instead of over it.
    std::string version;
    std::string summary;
    std::string baseModelID;
    // Ordered, so messages list the ids in ascending order.
    std::set<std::string> compatibleBaseModelIDs;
    // The weight layout the applying model family recognises.
    std::string format;
    std::string license;
    std::optional<std::string> upstreamRevision;
    // An adapter that has one may be downloaded only once the user accepts its terms.
    std::optional<ManagedModelUsageRestriction> usageRestriction;
    std::string releaseManifestURL;
    std::string downloadURL;
    // Its file name is the local name, which need not match the end of the download URL.
    ModelArtifactPin artifact;
    std::vector<ManagedAdapterFile> companionFiles;

    bool operator==(const ManagedAdapterSpec&) const = default;

    // Exact and case-sensitive.
    bool supports(std::string_view baseModelID) const;

    std::filesystem::path installDirectory(const std::filesystem::path& adaptersRoot) const;
    // Where the main file belongs, whether or not it is there.
    std::filesystem::path installedFileURL(const std::filesystem::path& adaptersRoot) const;
    // Companion files first, in list order, then the main file, each against its pin; the first
    // failure is raised unchanged (ModelArtifactVerificationError, or the error of reading the
    // file). A main file without its companions is not a usable install.
    std::filesystem::path verifiedInstalledFileURL(const std::filesystem::path& adaptersRoot) const;
    bool isInstalled(const std::filesystem::path& adaptersRoot) const;
};

}  // namespace zandrel
