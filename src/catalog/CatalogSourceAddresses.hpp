#pragma once

#include <optional>
#include <string>
#include <string_view>

// Hosts, hub accounts and pinned upstream states that several catalog tables name. Hosts and
// accounts are settings of the tables, kept here so that a move of one touches one line.
namespace zandrel::catalogsource {

// Stands for a commit or digest that the catalog has not fixed yet. It is never a real commit
// or digest, so nothing can be mistaken for verified while it is in place.
inline constexpr std::string_view unpinned = "unpinned";

// A repository's pinned commit (40 hexadecimal digits), or nothing while the catalog has not
// fixed it.
using PinnedCommit = std::optional<std::string_view>;

// The commit as a hub source or a manifest records it: absent while unpinned.
inline std::optional<std::string> revision(PinnedCommit commit) {
    return commit ? std::optional<std::string>(std::string(*commit)) : std::nullopt;
}
// The commit as texts that must name one, such as usage terms and licence addresses, write it.
inline std::string revisionText(PinnedCommit commit) {
    return std::string(commit.value_or(unpinned));
}

// The model hub's public web root, the same hub the downloads come from.
inline constexpr std::string_view hubWebAddress = "https://huggingface.co";
// The public code host of the repositories whose licences live beside their code.
inline constexpr std::string_view codeHost = "https://github.com";
inline constexpr std::string_view bflUsagePolicyURL = "https://bfl.ai/legal/usage-policy";
inline constexpr std::string_view creativeCommonsHost = "https://creativecommons.org";
inline constexpr std::string_view openMDWLicenseHost = "https://openmdw.ai";

// Hub and code-host accounts that belong to persons are settings that have not been chosen yet;
// repositories under them keep their own names beneath this placeholder.
inline constexpr std::string_view unconfiguredPersonalAccount = "unconfigured-account";

inline std::string personalRepository(std::string_view name) {
    return std::string(unconfiguredPersonalAccount) + "/" + std::string(name);
}

// Commits that terms of more than one table point at.
inline constexpr PinnedCommit flux2DevCommit = std::nullopt;
inline constexpr PinnedCommit miniMaxH3Commit = std::nullopt;
inline constexpr PinnedCommit ltx2CodeCommit = std::nullopt;

// Licence files are addressed at one revision, so what a user opens is the text the terms name.
inline std::string hubBlobURL(std::string_view repository, std::string_view revision, std::string_view file) {
    return std::string(hubWebAddress) + "/" + std::string(repository) + "/blob/" + std::string(revision) +
           "/" + std::string(file);
}

inline std::string pinnedHubBlobURL(std::string_view repository, PinnedCommit commit, std::string_view file) {
    const std::string revisionName = revisionText(commit);
    return hubBlobURL(repository, std::string_view(revisionName), file);
}

}  // namespace zandrel::catalogsource
