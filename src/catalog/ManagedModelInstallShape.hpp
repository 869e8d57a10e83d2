#pragma once

#include <string>
#include <utility>

namespace zandrel {

// Whether an installed model is one file or a folder. Only a single-file model runs from
// somewhere other than its folder: its runtime location is the file itself.
class ManagedModelInstallShape {
public:
    enum class Kind {
        // A folder, the model root.
        directoryRoot,
        // One file, found under the model locations by its name.
        singleFile,
        // A folder whose structure belongs to the model family; carried for the catalog's readers.
        structuredRoot,
    };

    ManagedModelInstallShape() = default;

    static ManagedModelInstallShape directoryRoot() {
        return ManagedModelInstallShape(Kind::directoryRoot, {});
    }
    static ManagedModelInstallShape singleFile(std::string fileName) {
        return ManagedModelInstallShape(Kind::singleFile, std::move(fileName));
    }
    static ManagedModelInstallShape structuredRoot() {
        return ManagedModelInstallShape(Kind::structuredRoot, {});
    }

    Kind kind() const noexcept { return kind_; }
    bool isSingleFile() const noexcept { return kind_ == Kind::singleFile; }
    // The relative path of the file of a single-file model; empty for the folder shapes.
    const std::string& fileName() const noexcept { return fileName_; }

    bool operator==(const ManagedModelInstallShape&) const = default;

private:
    ManagedModelInstallShape(Kind kind, std::string fileName) : kind_(kind), fileName_(std::move(fileName)) {}

    Kind kind_ = Kind::directoryRoot;
    std::string fileName_;
};

}  // namespace zandrel
