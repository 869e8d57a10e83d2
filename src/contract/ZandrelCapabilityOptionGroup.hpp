#pragma once

namespace zandrel {

// The display groups under which clients list a command's options.
struct ZandrelCapabilityOptionGroup {
    static constexpr const char* prompt = "Prompt";
    static constexpr const char* inputs = "Inputs";
    static constexpr const char* output = "Output";
    static constexpr const char* modelAndAdapters = "Model & adapters";
    static constexpr const char* sampling = "Sampling";
    static constexpr const char* run = "Run";
};

}  // namespace zandrel
