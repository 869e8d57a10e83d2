#include "catalog/TextChatDefaultModel.hpp"

#include "catalog/ManagedModelCapabilityCatalog.hpp"

namespace zandrel::TextChatDefaultModel {

bool fits(std::string_view modelID, const ZandrelMachineProfile& machine) {
    const auto descriptor = ManagedModelCapabilityCatalog::descriptor(modelID);
    return descriptor && machine.unifiedMemoryGB() >= descriptor->minimumUnifiedMemoryGB;
}

std::string id(const ZandrelMachineProfile& machine, bool linuxCUDA) {
    const std::string_view preferred = machine.isLinux ? (linuxCUDA ? q36NanoGGUF : q36Nano) : gemma4TwelveB;
    if (fits(preferred, machine)) {
        return std::string(preferred);
    }
    if (fits(gemma4TwelveB, machine)) {
        return std::string(gemma4TwelveB);
    }
    // The smallest chat model is the last resort: a default must always exist, even on a
    // machine below every listed minimum.
    return std::string(gemma4Nano);
}

std::string current() {
    return id(ZandrelMachineProfile::current(), false);
}

}  // namespace zandrel::TextChatDefaultModel
