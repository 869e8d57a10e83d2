#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ApplicationSupport.hpp"
#include "platform/Environment.hpp"
#include "support/FileInspection.hpp"
#include "support/ScopedEnvironmentVariable.hpp"
#include "support/TemporaryFolderTest.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

using ApplicationSupportFolderTest = TemporaryFolderTest;

TEST(ApplicationSupport, BaseFoldersFollowXdgVariables) {
    struct Case {
        const char* name;
        EnvironmentMap environment;
        fs::path data;
        fs::path config;
    };
    const Case cases[] = {
        {"home only", {{"HOME", "/home/ada"}}, "/home/ada/.local/share/zandrel", "/home/ada/.config/zandrel"},
        {"absolute XDG folders",
         {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/srv/data"}, {"XDG_CONFIG_HOME", "/srv/config"}},
         "/srv/data/zandrel",
         "/srv/config/zandrel"},
        {"relative XDG folders are ignored",
         {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "./config"}},
         "/home/ada/.local/share/zandrel",
         "/home/ada/.config/zandrel"},
        {"empty XDG folders are ignored",
         {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
         "/home/ada/.local/share/zandrel",
         "/home/ada/.config/zandrel"},
        {"each variable on its own",
         {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/srv/config"}},
         "/home/ada/.local/share/zandrel",
         "/srv/config/zandrel"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(dataBase(testCase.environment), testCase.data);
        EXPECT_EQ(configBase(testCase.environment), testCase.config);
    }
}

TEST(ApplicationSupport, TemporaryFolderPrefersNonEmptyTmpdir) {
    EXPECT_EQ(temporaryFolder({{"TMPDIR", "/var/scratch"}}), "/var/scratch");
    EXPECT_EQ(temporaryFolder({{"TMPDIR", ""}}), "/tmp");
    EXPECT_EQ(temporaryFolder({}), "/tmp");
}

TEST(ApplicationSupport, HomeFolderFallsBackToPasswdEntry) {
    EXPECT_EQ(homeFolder({{"HOME", "/home/ada"}}), "/home/ada");
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr) {
        GTEST_SKIP() << "the current user has no passwd entry";
    }
    EXPECT_EQ(homeFolder({{"HOME", ""}}), entry->pw_dir);
    EXPECT_EQ(homeFolder({}), entry->pw_dir);
}

TEST(ApplicationSupport, CurrentEnvironmentIsASnapshot) {
    const std::string name = "ZANDREL_TEST_VARIABLE_" + std::to_string(::getpid());
    EnvironmentMap snapshot;
    {
        const ScopedEnvironmentVariable variable(name, "a=b");
        ASSERT_STREQ(::getenv(name.c_str()), "a=b");
        snapshot = currentEnvironment();
    }
    ASSERT_TRUE(snapshot.contains(name));
    EXPECT_EQ(snapshot.at(name), "a=b");
    EXPECT_FALSE(currentEnvironment().contains(name));
}

TEST_F(ApplicationSupportFolderTest, ComputingPathsCreatesNothing) {
    const fs::path home = folder_ / "home";
    const EnvironmentMap environment{{"HOME", home.string()}};
    EXPECT_EQ(dataBase(environment), home / ".local/share/zandrel");
    EXPECT_EQ(configBase(environment), home / ".config/zandrel");
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(ApplicationSupportFolderTest, EnsureFolderCreatesPrivateFoldersAndKeepsExistingOnes) {
    ::chmod(folder_.c_str(), 0755);
    const fs::path nested = folder_ / "a" / "b" / "c";
    ensureFolder(nested);
    EXPECT_EQ(fileMode(folder_ / "a"), 0700);
    EXPECT_EQ(fileMode(folder_ / "a" / "b"), 0700);
    EXPECT_EQ(fileMode(nested), 0700);
    EXPECT_EQ(fileMode(folder_), 0755);

    ::chmod(nested.c_str(), 0750);
    ensureFolder(nested);
    ensureFolder(folder_ / "a" / "b" / "c" / "");
    EXPECT_EQ(fileMode(nested), 0750);
}

TEST_F(ApplicationSupportFolderTest, EnsureFolderErrorNamesThePath) {
    const fs::path file = folder_ / "plain-file";
    std::ofstream(file) << "not a folder";
    for (const fs::path& path : {file, file / "below"}) {
        SCOPED_TRACE(path);
        try {
            ensureFolder(path);
            ADD_FAILURE() << "no error";
        } catch (const ApplicationSupportError& error) {
            EXPECT_EQ(error.errorCase(), ApplicationSupportError::Case::cannotCreate);
            EXPECT_EQ(error.path(), path);
            EXPECT_EQ(error.error(), std::errc::not_a_directory);
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace zandrel
