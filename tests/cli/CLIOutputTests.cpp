#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/support/CLIOutput.hpp"
#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

struct OutputCase {
    std::optional<std::string> path;
    std::string extension;
    std::string expected;  // relative to the working folder
};

TEST(CLIOutput, ResolvesExplicitAndDefaultNames) {
    const std::filesystem::path work = "/work/folder";
    const OutputCase cases[] = {
        {"clip", "mp4", "clip.mp4"},
        {"out.jpg", "png", "out.jpg"},
        {"./a/../clip.wav", "wav", "clip.wav"},
        {"sub/render", "exr", "sub/render.exr"},
        {std::nullopt, "png", "image-1700000000.png"},
        {"", "png", "image-1700000000.png"},
    };
    for (const auto& c : cases) {
        const auto resolved = CLIOutput::resolveOutputURL(c.path, "image", c.extension, work, 1700000000);
        EXPECT_EQ(resolved, work / c.expected) << c.path.value_or("<none>");
    }
    EXPECT_EQ(CLIOutput::resolveOutputURL("/abs/x", "image", "png", work, 0), std::filesystem::path("/abs/x.png"));
}

TEST(CLIOutput, DefaultNameNeverReplacesAnExistingFile) {
    TemporaryFolder folder;
    std::ofstream(folder.path() / "image-42.png") << "first";
    std::ofstream(folder.path() / "image-42-1.png") << "second";
    EXPECT_EQ(CLIOutput::resolveOutputURL(std::nullopt, "image", "png", folder.path(), 42),
              folder.path() / "image-42-2.png");
}

}  // namespace
}  // namespace zandrel
