// The attempt loop and model selection of the structured prompt adapter, over a scripted session.
#include <gtest/gtest.h>

#include <deque>

#include "cli/imageprompt/StructuredImagePromptAdapter.hpp"
#include "support/FileInspection.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

using Adapter = StructuredImagePromptAdapter;

// Answers from a script, recording what it was asked; an exception in the script is thrown by chat.
class ScriptedSession : public StructuredPromptChatSession {
public:
    struct Log {
        std::vector<StructuredPromptChatRequest> requests;
        int unloads = 0;
    };

    ScriptedSession(std::deque<std::string> answers, std::shared_ptr<Log> log)
        : answers_(std::move(answers)), log_(std::move(log)) {}

    std::string chat(const StructuredPromptChatRequest& request) override {
        log_->requests.push_back(request);
        if (answers_.empty()) {
            throw std::runtime_error("model missing");
        }
        std::string answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void unload() override { ++log_->unloads; }

private:
    std::deque<std::string> answers_;
    std::shared_ptr<Log> log_;
};

class StructuredPromptAdapterTest : public TemporaryFolderTest {
protected:
    std::string expand(std::deque<std::string> answers, const std::string& prompt = "a red kite") {
        const StructuredPromptChatSessionFactory factory =
            [&](const StructuredPromptChatGeneratorChoice& choice) {
                choices.push_back(choice);
                return std::make_unique<ScriptedSession>(answers, log);
            };
        return Adapter::expand(prompt, "text-chat-gemma4-12b-4bit", std::nullopt, 256, factory,
                               [this](const std::string& line) { progress.push_back(line); });
    }

    std::string expandFailure(std::deque<std::string> answers) {
        try {
            expand(std::move(answers));
        } catch (const StructuredImagePromptAdapterError& error) {
            EXPECT_EQ(error.errorCase(), StructuredImagePromptAdapterErrorCase::invalidCaptionJSON);
            return error.what();
        }
        return "(no failure)";
    }

    const std::string caption = Adapter::deterministicCaptionJSON("a red kite");
    std::shared_ptr<ScriptedSession::Log> log = std::make_shared<ScriptedSession::Log>();
    std::vector<StructuredPromptChatGeneratorChoice> choices;
    std::vector<std::string> progress;
};

TEST_F(StructuredPromptAdapterTest, ReasonedAnswerWithValidCaptionSucceedsAtOnce) {
    EXPECT_EQ(expand({"<think>a kite, red</think>\n" + caption}), caption);
    ASSERT_EQ(log->requests.size(), 1u);
    EXPECT_EQ(log->unloads, 1);
    EXPECT_EQ(progress, (std::vector<std::string>{"running structured prompt adapter attempt 1/3"}));

    const auto& request = log->requests[0];
    EXPECT_EQ(request, Adapter::chatRequest(Adapter::openingConversation("a red kite"), 256));
    EXPECT_EQ(request.temperature, 0.2);
    EXPECT_TRUE(request.requiresJSON);
    ASSERT_EQ(request.messages.size(), 2u);
    const std::string& system = request.messages[0].content;
    EXPECT_EQ(std::count(system.begin(), system.end(), '\n'), 22);
    EXPECT_TRUE(system.ends_with("Use [] only when no visible text is requested."));
    EXPECT_NE(system.find("phrases\nlike \"reads\""), std::string::npos);
    EXPECT_EQ(request.messages[1].content,
              "Convert this text-to-image prompt into the required structured JSON caption.\n\nPrompt:\na "
              "red kite");
    EXPECT_EQ(choices.at(0).generator, StructuredPromptChatGenerator::gemma4);
    EXPECT_EQ(choices.at(0).modelID, Adapter::defaultModelID);
}

TEST_F(StructuredPromptAdapterTest, EmptyAnswersReloadTheModelEachTimeAndFail) {
    EXPECT_EQ(expandFailure({"", "", ""}),
              "Structured prompt adapter did not produce valid caption JSON. Output was empty.");
    EXPECT_EQ(log->requests.size(), 3u);
    EXPECT_EQ(log->unloads, 4);
    EXPECT_EQ(log->requests[2].messages.size(), 2u);
    EXPECT_EQ(std::count(progress.begin(), progress.end(),
                         "adapter output was not JSON; reloading model for a fresh attempt"),
              3);
}

TEST_F(StructuredPromptAdapterTest, JsonThatIsNoCaptionGetsFeedbackInTheSameConversation) {
    EXPECT_EQ(expand({"[1, 2]", caption}), caption);
    ASSERT_EQ(log->requests.size(), 2u);
    const auto& messages = log->requests[1].messages;
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].role, StructuredPromptChatRole::assistant);
    EXPECT_EQ(messages[2].content, "[1, 2]");
    EXPECT_TRUE(messages[3].content.starts_with("The previous response was invalid for this task:\n"));
    EXPECT_NE(messages[3].content.find("Candidate preview: [1, 2]\n\nReturn only one valid JSON object"),
              std::string::npos);
    EXPECT_EQ(log->unloads, 1);
}

TEST_F(StructuredPromptAdapterTest, MultimodalTokensFailTheAttemptEvenAroundAValidCaption) {
    const std::string message = expandFailure({"<image>" + caption, "<end_of_audio>", "<EOI|>"});
    EXPECT_TRUE(
        message.starts_with("Structured prompt adapter did not produce valid caption JSON. Output contained "
                            "generated multimodal special tokens. Candidate length: "))
        << message;
    EXPECT_EQ(log->requests.size(), 3u);
}

TEST_F(StructuredPromptAdapterTest, ChatFailuresPassThroughAfterUnloading) {
    EXPECT_THROW(expand({}), std::runtime_error);
    EXPECT_EQ(log->unloads, 1);
}

TEST_F(StructuredPromptAdapterTest, TruncatedAndBrokenAnswersAreRecovered) {
    const std::string truncated =
        caption.substr(0, caption.find("\"style medium\"")) + "\"style medium\": \"oil";
    const auto repaired = Adapter::validateCaptionJSON(expand({truncated}));
    EXPECT_EQ(repaired.styleMedium, "oil");
    EXPECT_EQ(repaired.artisticStyle, "natural realism");

    const auto salvaged =
        Adapter::validateCaptionJSON(expand({R"({"objects": [{"description": "kite"} "x" ]})"}));
    EXPECT_EQ(salvaged.objects.at(0).description, "kite");
}

TEST_F(StructuredPromptAdapterTest, DebugFolderKeepsEveryRawAnswer) {
    const ScopedEnvironmentVariable debug("ZANDREL_STRUCTURED_PROMPT_DEBUG", folder_.string());
    expandFailure({"one", "two", "three"});
    EXPECT_EQ(fileContents(folder_ / "adapter_attempt_1.txt"), "one");
    EXPECT_EQ(fileContents(folder_ / "adapter_attempt_3.txt"), "three");
}

TEST_F(StructuredPromptAdapterTest, InvalidLimitsAndFoldersFailBeforeAnyModelWork) {
    const StructuredPromptChatSessionFactory factory =
        [this](const StructuredPromptChatGeneratorChoice& choice) {
            choices.push_back(choice);
            return std::make_unique<ScriptedSession>(std::deque<std::string>{}, log);
        };
    try {
        Adapter::expand("p", "m", std::nullopt, 0, factory);
        FAIL();
    } catch (const StructuredImagePromptAdapterError& error) {
        EXPECT_STREQ(error.what(), "--structured-prompt-max-tokens must be >= 1. Received: 0.");
    }
    const auto missing = folder_ / "models" / ".." / "absent";
    try {
        Adapter::expand("p", "m", missing, 10, factory);
        FAIL();
    } catch (const StructuredImagePromptAdapterError& error) {
        EXPECT_EQ(error.what(), "Structured prompt model root not found: " + (folder_ / "absent").string());
    }
    EXPECT_TRUE(choices.empty());
}

TEST(StructuredPromptModelSelection, IdsChooseTheirGeneratorFamily) {
    using G = StructuredPromptChatGenerator;
    const EnvironmentMap environment = {{"ZANDREL_Q35_PREFIX_KV_CACHE", "yes"},
                                        {"ZANDREL_GEMMA4_CONTINUOUS_BATCHING", "on"},
                                        {"ZANDREL_Q35_DFLASH2_PATH", " /drafts/d2 "}};
    const std::vector<std::tuple<std::string, G, std::string>> cases = {
        {"  \n", G::gemma4, "text-chat-gemma4"},
        {" Text-Chat-Gemma4 ", G::gemma4, "text-chat-gemma4"},
        {"text-chat-tavi-agent", G::tavi3Chat, "text-chat-tavi-agent"},
        {"text-agent-qwen35-9b", G::codegenGGUF, "text-agent-qwen35-9b"},
        {"text-chat-lfm25-a1b-8bit", G::lfm2, "text-chat-lfm25-a1b-8bit"},
        {"  TEXT-AGENT-DEEPSEEK-V4-FLASH ", G::deepseekV4FlashBridge, "text-agent-deepseek-v4-flash"},
        {"my-local-model", G::q35, "my-local-model"},
    };
    for (const auto& [id, generator, modelID] : cases) {
        const auto choice = Adapter::generatorChoice(id, std::nullopt, environment);
        EXPECT_EQ(choice.generator, generator) << id;
        EXPECT_EQ(choice.modelID, modelID) << id;
    }
    const auto gemma = Adapter::generatorChoice("", std::nullopt, environment);
    EXPECT_TRUE(gemma.continuousBatching);
    EXPECT_FALSE(gemma.prefixKVCache);
    const auto q35 = Adapter::generatorChoice("other", std::nullopt, environment);
    EXPECT_TRUE(q35.prefixKVCache);
    EXPECT_EQ(q35.draftModelPath, " /drafts/d2 ");

    EXPECT_EQ(Adapter::backendDescription(" Text-Agent-DeepSeek-V4-Flash", true),
              "external DeepSeek V4 Flash bridge");
    EXPECT_EQ(Adapter::backendDescription("text-agent-qwen35-9b", false), "llama.cpp/GGUF");
}

}  // namespace
}  // namespace zandrel
