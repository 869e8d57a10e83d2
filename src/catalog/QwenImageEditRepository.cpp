#include "catalog/QwenImageEditRepository.hpp"

#include <array>
#include <utility>

#include "platform/Unicode.hpp"

namespace zandrel::QwenImageEditRepository {

std::optional<std::string> canonicalModelId(std::string_view name) {
    // Spellings are compared lower-cased.
    static constexpr std::array spellings{
        std::pair{std::string_view("qwen-image-edit"), std::string_view("qwen-image-edit")},
        std::pair{std::string_view("qwen/qwen-image-edit"), std::string_view("qwen-image-edit")},
        std::pair{std::string_view("image-qwen-edit-2511"), std::string_view("image-qwen-edit-2511")},
        std::pair{std::string_view("qwen/qwen-image-edit-2511"), std::string_view("image-qwen-edit-2511")},
        std::pair{std::string_view("image-qwen-edit-2511-lightning"),
                  std::string_view("image-qwen-edit-2511-lightning")},
    };
    const std::string key = lowercased(trimmed(name.substr(0, name.find(':'))));
    for (const auto& [spelling, canonical] : spellings) {
        if (key == spelling) {
            return std::string(canonical);
        }
    }
    return std::nullopt;
}

}  // namespace zandrel::QwenImageEditRepository
