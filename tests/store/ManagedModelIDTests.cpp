#include <gtest/gtest.h>

#include <set>
#include <string>

#include "store/ManagedModelID.hpp"

namespace zandrel {
namespace {

TEST(ManagedModelID, HoldsTheCatalogIdsInDeclarationOrder) {
    constexpr auto cases = allCases<ManagedModelID>();
    ASSERT_EQ(cases.size(), 211u);
    EXPECT_EQ(rawValue(cases.front()), "image-nemotron-labs-30b-a3b-q6");
    EXPECT_EQ(rawValue(cases.back()), "video-dreamx-world-5b-ar-mlx");
    EXPECT_EQ(cases[207], ManagedModelID::cosmos3SuperTextToImage);
    EXPECT_EQ(rawValue(cases[28]), "text-chat-kelvara");

    std::set<std::string_view> seen;
    for (const auto id : cases) {
        const auto text = rawValue(id);
        EXPECT_TRUE(seen.insert(text).second) << text;
        EXPECT_EQ(managedModelID(text), id) << text;
        EXPECT_GE(text.size(), 10u) << text;
        EXPECT_LE(text.size(), 42u) << text;
        EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-."), std::string_view::npos)
            << text;
    }
}

TEST(ManagedModelID, MatchesOnlyTheExactId) {
    EXPECT_EQ(managedModelID("text-chat-gemma4"), ManagedModelID::gemma4);
    EXPECT_EQ(managedModelID("text-chat-lfm25-1.2b-bf16"), ManagedModelID::lfm25Small1_2BBF16);
    for (const char* text : {"TEXT-CHAT-GEMMA4", " text-chat-gemma4", "text-chat-gemma", "text-chat-gemma4 ",
                             "", "../text-chat-gemma4", "text-chat-gemma4/x"}) {
        EXPECT_EQ(managedModelID(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace zandrel
