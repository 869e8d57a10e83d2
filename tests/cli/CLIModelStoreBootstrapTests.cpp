#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/support/CLIModelStoreBootstrap.hpp"
#include "platform/UserDefaults.hpp"
#include "store/ZandrelModelPaths.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

class CLIModelStoreBootstrapTest : public testing::Test {
protected:
    void SetUp() override {
        ZandrelModelPaths::setProcessModelsDirOverride(std::nullopt, true);
        ::unsetenv("ZANDREL_MODELS_DIR");
    }
    void TearDown() override { SetUp(); }

    std::string exported() const {
        const char* value = std::getenv("ZANDREL_MODELS_DIR");
        return value ? value : "<unset>";
    }

    TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
};

TEST(CLIModelStoreBootstrapScan, FindsTheFirstOccurrenceInEitherSpelling) {
    using Words = std::vector<std::string>;
    struct Case {
        Words words;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"pelio", "--models-root", "/x", "text"}, "/x"},
        {{"pelio", "--models-root=/y", "--models-root", "/x"}, "/y"},
        {{"pelio", "--models-root="}, ""},
        {{"pelio", "text", "--", "--models-root", "/z"}, "/z"},
        {{"pelio", "text", "--models-root"}, std::nullopt},
        {{"pelio", "text"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLIModelStoreBootstrap::modelsRootArgument(c.words), c.expected);
    }
}

TEST_F(CLIModelStoreBootstrapTest, ArgumentWinsAndExcludesRegisteredLocations) {
    defaults.set("zandrel.models.storage.activePath", "/stored");
    CLIModelStoreBootstrap::bootstrap({"pelio", "--models-root", "/x/./store/", "model"},
                                      {{"ZANDREL_MODELS_DIR", "/from-env"}}, defaults);
    EXPECT_EQ(ZandrelModelPaths::processModelsDirOverride(), std::filesystem::path("/x/store"));
    EXPECT_FALSE(ZandrelModelPaths::includesRegisteredLocations());
    EXPECT_EQ(exported(), "/x/store");
}

TEST_F(CLIModelStoreBootstrapTest, EmptyArgumentFallsBackToEnvironment) {
    CLIModelStoreBootstrap::bootstrap({"pelio", "--models-root="}, {{"ZANDREL_MODELS_DIR", "/from-env"}}, defaults);
    EXPECT_EQ(ZandrelModelPaths::processModelsDirOverride(), std::filesystem::path("/from-env"));
    EXPECT_FALSE(ZandrelModelPaths::includesRegisteredLocations());
}

TEST_F(CLIModelStoreBootstrapTest, StoredChoiceKeepsRegisteredLocations) {
    defaults.set("zandrel.models.storage.activePath", "/stored/models");
    CLIModelStoreBootstrap::bootstrap({"pelio"}, {{"ZANDREL_MODELS_DIR", ""}}, defaults);
    EXPECT_EQ(ZandrelModelPaths::processModelsDirOverride(), std::filesystem::path("/stored/models"));
    EXPECT_TRUE(ZandrelModelPaths::includesRegisteredLocations());
    EXPECT_EQ(exported(), "/stored/models");
}

TEST_F(CLIModelStoreBootstrapTest, NothingChosenLeavesTheDefault) {
    CLIModelStoreBootstrap::bootstrap({"pelio"}, {}, defaults);
    EXPECT_EQ(ZandrelModelPaths::processModelsDirOverride(), std::nullopt);
    EXPECT_EQ(exported(), "<unset>");
}

TEST_F(CLIModelStoreBootstrapTest, TildeAndRelativePathsBecomeAbsolute) {
    ::setenv("HOME", folder.path().c_str(), 1);
    CLIModelStoreBootstrap::applyOverridePath("~/models/../store", false);
    EXPECT_EQ(exported(), (folder.path() / "store").string());

    const auto working = std::filesystem::current_path();
    CLIModelStoreBootstrap::applyOverridePath("relative/store", false);
    EXPECT_EQ(exported(), (working / "relative/store").string());
}

TEST_F(CLIModelStoreBootstrapTest, UnusableModelsFolderIsReportedWithItsPath) {
    const auto blocker = folder.path() / "file";
    std::ofstream(blocker) << "x";
    ZandrelModelPaths::setProcessModelsDirOverride(blocker / "models", false);
    try {
        ZandrelModelPaths::ensureModelsDirectory();
        FAIL() << "expected an error";
    } catch (const ModelStorePathError& error) {
        EXPECT_NE(std::string(error.what()).find((blocker / "models").string()), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace zandrel
