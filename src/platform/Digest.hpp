#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Error.hpp"

namespace zandrel {

using Sha256Digest = std::array<std::uint8_t, 32>;

// `computation` is a failure inside the crypto library and carries no path.
enum class DigestErrorCase { open, read, computation };

class DigestError : public PathError<DigestErrorCase> {
public:
    DigestError(Case errorCase, const std::string& message, const std::filesystem::path& path = {},
                std::error_code error = {});
};

Sha256Digest sha256(std::string_view bytes);
// Streams the file, so its size does not bound memory.
Sha256Digest sha256File(const std::filesystem::path& path);
Sha256Digest hmacSha256(std::string_view key, std::string_view data);

// Lowercase, two characters per byte.
std::string toHex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace zandrel
