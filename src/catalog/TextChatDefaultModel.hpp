#pragma once

#include <string>
#include <string_view>

#include "catalog/MachineProfile.hpp"

namespace zandrel {

// The chat model used when the user names none.
namespace TextChatDefaultModel {

inline constexpr std::string_view gemma4TwelveB = "text-chat-gemma4-12b-4bit";
inline constexpr std::string_view q36Nano = "text-chat-q36-nano";
inline constexpr std::string_view q36NanoGGUF = "text-chat-q36-nano-gguf";
inline constexpr std::string_view gemma4Nano = "text-chat-gemma4-nano";

// Whether the machine has at least the model's minimum memory; a model the capability catalog
// does not describe never fits.
bool fits(std::string_view modelID, const ZandrelMachineProfile& machine);

// The platform's preferred model when it fits, else the Gemma 4 12B model when that fits, else
// the Gemma 4 nano model without asking. Always one of the four ids above.
std::string id(const ZandrelMachineProfile& machine, bool linuxCUDA);

// The choice for this machine without CUDA.
std::string current();

}  // namespace TextChatDefaultModel

}  // namespace zandrel
