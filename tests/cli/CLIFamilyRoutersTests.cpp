#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/support/CLIFamilyRouters.hpp"

namespace zandrel {
namespace {

using Values = std::map<std::string, std::vector<std::string>>;

TEST(CLIFamilyRouters, SpeechTranscribeRoutesFromBackendTaskLanguageAndModel) {
    const std::pair<Values, std::optional<std::string>> cases[] = {
        {{}, "parakeet"},
        {{{"--backend", {"auto"}}, {"--task", {"transcribe"}}}, "parakeet"},
        {{{"--backend", {"parakeet"}}}, "parakeet"},
        {{{"--backend", {"qwen"}}}, "qwen3-asr"},
        {{{"--backend", {"rarezad"}}, {"--task", {"translate"}}}, "rarezad"},
        {{{"--backend", {"nemotron"}}}, "nemotron-transcribe"},
        {{{"--backend", {"zez"}}}, "rud-uzozizarir"},
        {{{"--task", {"translate"}}}, "qwen3-asr"},
        {{{"--backend", {"parakeet"}}, {"--task", {"translate"}}}, "qwen3-asr"},
        // Languages: codes, names, locale tags and tokenizer tokens Parakeet knows stay with it.
        {{{"--language", {"de"}}}, "parakeet"},
        {{{"--language", {" English "}}}, "parakeet"},
        {{{"--language", {"pt_BR"}}}, "parakeet"},
        {{{"--language", {"<|fr|>"}}}, "parakeet"},
        {{{"--language", {"auto"}}}, "parakeet"},
        {{{"--language", {"  "}}}, "parakeet"},
        {{{"--language", {"yue"}}}, "qwen3-asr"},
        {{{"--language", {"klingon"}}}, "qwen3-asr"},
        {{{"--backend", {"parakeet"}}, {"--language", {"yue"}}}, "qwen3-asr"},
        // With the automatic back end, the model names the back end that can load it.
        {{{"--model", {"Cactus-Compute/Rarezad"}}}, "rarezad"},
        {{{"--model", {"org/My-PARAKEET-v3"}}}, "parakeet"},
        {{{"--model", {"org/some-asr"}}}, "qwen3-asr"},
        {{{"--model", {"   "}}}, "parakeet"},
        {{{"--backend", {"qwen"}}, {"--model", {"org/parakeet-v3"}}}, "qwen3-asr"},
        // Values outside the spellings route nowhere.
        {{{"--backend", {"whisper"}}}, std::nullopt},
        {{{"--backend", {"Qwen"}}}, std::nullopt},
        {{{"--task", {"summarize"}}}, std::nullopt},
    };
    for (const auto& [values, expected] : cases) {
        EXPECT_EQ(CLIFamilyRouters::speechTranscribe(ZandrelCommandInvocation(values, {})), expected)
            << testing::PrintToString(values);
    }
}

TEST(CLIFamilyRouters, TableHoldsTheSpeechRouterOnly) {
    const auto& routers = CLIFamilyRouters::routers();
    ASSERT_EQ(routers.size(), 1u);
    const auto router = routers.find("speech.transcribe");
    ASSERT_NE(router, routers.end());
    EXPECT_EQ(router->second(ZandrelCommandInvocation({{"--task", {"translate"}}}, {})), "qwen3-asr");
}

}  // namespace
}  // namespace zandrel
