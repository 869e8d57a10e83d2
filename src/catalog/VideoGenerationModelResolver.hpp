#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "contract/LTXVideoVariant.hpp"

namespace zandrel {

// Where the model of a video request lives: an explicit folder, an installed managed model, one of
// the folders older LTX installs used, or a managed id still to be installed.
namespace VideoGenerationModelResolver {

struct Location {
    enum class Kind { root, managed };
    Kind kind = Kind::managed;
    // The folder for `root`; the managed id (or a text that is none) for `managed`.
    std::string value;

    static Location root(const std::filesystem::path& folder) { return {Kind::root, folder.string()}; }
    static Location managed(std::string name) { return {Kind::managed, std::move(name)}; }

    bool operator==(const Location&) const = default;
};

// Never fails: resolver errors and missing folders become `managed` locations.
Location location(const std::optional<std::string>& explicitModelRoot, const std::string& requestedModel,
                  LTXVideoVariant variant);

// Whether a folder is a usable LTX or Wan 2.2 model root; the first failing rule decides.
bool isUsableModelRoot(const std::filesystem::path& folder);

}  // namespace VideoGenerationModelResolver

}  // namespace zandrel
