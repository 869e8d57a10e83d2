#include <cstddef>
#include <cstdint>

#include "MemoryFile.hpp"
#include "platform/JsonRead.hpp"
#include "store/ModelLocationRegistry.hpp"

// The location registry reader on an arbitrary file: a registry or one of its named errors. What
// it loads is already normalized, so that an update that changes nothing writes nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zandrel::fuzzing::require;
    const zandrel::fuzzing::MemoryFile file(data, size);
    try {
        const auto registry = zandrel::ModelLocationRegistry::load(file.path());
        require(registry.normalized() == registry);
        require(registry.schemaVersion == zandrel::ModelLocationRegistry::currentSchemaVersion);
    } catch (const zandrel::ModelLocationRegistryError&) {
    } catch (const zandrel::JsonDecodingError&) {
    }
    return 0;
}
