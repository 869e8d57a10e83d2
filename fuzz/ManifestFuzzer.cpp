#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MemoryFile.hpp"
#include "platform/JsonRead.hpp"
#include "store/ManifestError.hpp"
#include "store/ZandrelModelManifest.hpp"

// The manifest reader on arbitrary text: a manifest or one of its two named errors. What it reads
// must survive being written and read back unchanged, since repairs rewrite loaded manifests.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zandrel::fuzzing::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto manifest = zandrel::ZandrelModelManifest::decode(text);
        require(zandrel::ZandrelModelManifest::decode(manifest.encoded()) == manifest);
    } catch (const zandrel::JsonDecodingError&) {
    } catch (const zandrel::ManifestError&) {
    }
    return 0;
}
