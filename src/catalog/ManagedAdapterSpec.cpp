#include "catalog/ManagedAdapterSpec.hpp"

#include <exception>
#include <utility>

namespace zandrel {

ManagedAdapterSpec::ManagedAdapterSpec(std::string id, std::string title, std::string version,
                                       std::string summary, std::string baseModelID,
                                       std::set<std::string> compatibleBaseModelIDs, std::string format,
                                       std::string license, std::optional<std::string> upstreamRevision,
                                       std::optional<ManagedModelUsageRestriction> usageRestriction,
                                       std::string releaseManifestURL, std::string downloadURL,
                                       ModelArtifactPin artifact,
                                       std::vector<ManagedAdapterFile> companionFiles)
    : id(std::move(id)),
      title(std::move(title)),
      version(std::move(version)),
      summary(std::move(summary)),
      baseModelID(std::move(baseModelID)),
      compatibleBaseModelIDs(std::move(compatibleBaseModelIDs)),
      format(std::move(format)),
      license(std::move(license)),
      upstreamRevision(std::move(upstreamRevision)),
      usageRestriction(std::move(usageRestriction)),
      releaseManifestURL(std::move(releaseManifestURL)),
      downloadURL(std::move(downloadURL)),
      artifact(std::move(artifact)),
      companionFiles(std::move(companionFiles)) {
    this->compatibleBaseModelIDs.insert(this->baseModelID);
}

bool ManagedAdapterSpec::supports(std::string_view baseModelID) const {
    return compatibleBaseModelIDs.contains(std::string(baseModelID));
}

std::filesystem::path ManagedAdapterSpec::installDirectory(const std::filesystem::path& adaptersRoot) const {
    return adaptersRoot / id / version;
}

std::filesystem::path ManagedAdapterSpec::installedFileURL(const std::filesystem::path& adaptersRoot) const {
    return installDirectory(adaptersRoot) / artifact.filename;
}

std::filesystem::path ManagedAdapterSpec::verifiedInstalledFileURL(
    const std::filesystem::path& adaptersRoot) const {
    const auto folder = installDirectory(adaptersRoot);
    for (const auto& companion : companionFiles) {
        companion.artifact.verify(folder);
    }
    return artifact.verify(folder);
}

bool ManagedAdapterSpec::isInstalled(const std::filesystem::path& adaptersRoot) const {
    try {
        verifiedInstalledFileURL(adaptersRoot);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace zandrel
