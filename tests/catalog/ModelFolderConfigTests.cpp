#include "catalog/ModelFolderConfig.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/FifoTestSupport.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

namespace fs = std::filesystem;

TEST(ModelFolderConfig, ReadsTheModelTypeOfARegularConfigurationOnly) {
    const TemporaryFolder temporary;
    const fs::path folder = temporary.path() / "model";
    fs::create_directories(folder);
    const fs::path config = folder / "config.json";

    std::ofstream(config) << R"({"model_type": "qwen3", "model_type": "qwen3_5"})";
    // Downloaded files keep the last of repeated keys, as the tools that wrote them do.
    EXPECT_EQ(ModelFolderConfig::modelType(folder), "qwen3_5");

    fs::remove(config);
    std::ofstream(temporary.path() / "outside.json") << R"({"model_type": "elsewhere"})";
    fs::create_symlink("../outside.json", config);
    EXPECT_EQ(ModelFolderConfig::modelType(folder), std::nullopt);

    fs::remove(config);
    fs::create_symlink("/dev/zero", config);
    EXPECT_EQ(ModelFolderConfig::modelType(folder), std::nullopt);

    fs::remove(config);
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    fifotest::callWithoutWaitingOnFifo(config,
                                       [&] { EXPECT_EQ(ModelFolderConfig::modelType(folder), std::nullopt); });
}

}  // namespace
}  // namespace zandrel
