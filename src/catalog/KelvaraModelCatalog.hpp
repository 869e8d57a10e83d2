#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// The personal chat model's fixed identity and the search for its installed folder.
namespace KelvaraModelCatalog {

inline constexpr std::string_view kelvaraId = "text-chat-kelvara";
inline constexpr std::string_view kelvaraDisplayName = "Kel";
inline constexpr std::string_view kelvaraDescription = "Personal chat model";
inline constexpr std::string_view kelvaraSize = "~2 GB";

// The first candidate folder that holds "config.json", else the default folder when it holds
// one; nothing when no folder does.
std::optional<std::string> resolveModelPath();

}  // namespace KelvaraModelCatalog

}  // namespace zandrel
