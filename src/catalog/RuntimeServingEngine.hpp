#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "contract/RawValueEnumeration.hpp"

namespace zandrel {

// The chat engines of the API server. Catalog profiles name the engine that serves a model, so
// the enumeration lives with the catalog rather than with the server that switches over it.
enum class RuntimeServingEngine {
    textCode,
    textChatKlein,
    textChatGemma4,
    textChatVuvedodurUrezu,
    textChatRereded2,
    textChatVozed,
    textChatRareziv,
    textChatLaguna,
    textChatQ36,
    textChatQ35,
    textChatLFM2,
    textChatDeepseekV4Flash,
    textChatMuseGlimmer,
    textChatNemotronH,
    textChatNemotronOmni,
};

template <>
struct RawValues<RuntimeServingEngine> {
    static constexpr std::array table{
        std::pair{RuntimeServingEngine::textCode, std::string_view("text-code")},
        std::pair{RuntimeServingEngine::textChatKlein, std::string_view("text-chat-klein")},
        std::pair{RuntimeServingEngine::textChatGemma4, std::string_view("text-chat-gemma4")},
        std::pair{RuntimeServingEngine::textChatVuvedodurUrezu, std::string_view("text-chat-diffusiongemma")},
        std::pair{RuntimeServingEngine::textChatRereded2, std::string_view("text-chat-rereded2")},
        std::pair{RuntimeServingEngine::textChatVozed, std::string_view("text-chat-flint")},
        std::pair{RuntimeServingEngine::textChatRareziv, std::string_view("text-chat-rareziv")},
        std::pair{RuntimeServingEngine::textChatLaguna, std::string_view("text-chat-laguna")},
        std::pair{RuntimeServingEngine::textChatQ36, std::string_view("text-chat-q36")},
        std::pair{RuntimeServingEngine::textChatQ35, std::string_view("text-chat-q35")},
        std::pair{RuntimeServingEngine::textChatLFM2, std::string_view("text-chat-lfm2")},
        std::pair{RuntimeServingEngine::textChatDeepseekV4Flash,
                  std::string_view("text-chat-deepseek-v4-flash")},
        std::pair{RuntimeServingEngine::textChatMuseGlimmer, std::string_view("text-chat-muse-glimmer")},
        std::pair{RuntimeServingEngine::textChatNemotronH, std::string_view("text-chat-nemotron-h")},
        std::pair{RuntimeServingEngine::textChatNemotronOmni, std::string_view("text-chat-nemotron-omni")},
    };
};

// The Q3.5 engine is the Q3.6 engine under its older name.
constexpr RuntimeServingEngine canonical(RuntimeServingEngine engine) {
    return engine == RuntimeServingEngine::textChatQ35 ? RuntimeServingEngine::textChatQ36 : engine;
}

constexpr bool isCompatible(RuntimeServingEngine engine, RuntimeServingEngine other) {
    return canonical(engine) == canonical(other);
}

}  // namespace zandrel
