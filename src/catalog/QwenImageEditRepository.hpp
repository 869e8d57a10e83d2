#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel {

// The names under which the Qwen Image Edit models are known, in the catalog and on the hub.
namespace QwenImageEditRepository {

// The canonical id of a Qwen Image Edit model named by catalog id or hub repository id, in any
// letter case; text from the first ":" on is ignored. Nothing for every other name.
std::optional<std::string> canonicalModelId(std::string_view name);

}  // namespace QwenImageEditRepository

}  // namespace zandrel
