#include "catalog/FaceAnalysisResources.hpp"

#include <cstdint>
#include <utility>

namespace zandrel {

std::vector<std::filesystem::path> FaceAnalysisResources::validate() const {
    static const std::pair<const char*, std::uintmax_t> files[] = {{"buffalo_l/det_10g.onnx", 16923827},
                                                                   {"buffalo_l/w600k_r50.onnx", 174383860}};
    std::vector<std::filesystem::path> invalid;
    for (const auto& [relativePath, byteCount] : files) {
        const std::filesystem::path file = rootURL / relativePath;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error || size != byteCount) {
            invalid.push_back(file);
        }
    }
    return invalid;
}

}  // namespace zandrel
