#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "support/TemporaryFolder.hpp"

namespace zandrel {
namespace {

// The data base folder is fixed at its first use in a process, so it is pointed at a folder of
// this run before any test starts; no test ever reaches the user's own folders.
class StoreTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TemporaryFolder>();
        ::setenv("HOME", (folder_->path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_->path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_->path() / "config").c_str(), 1);
        ::unsetenv("ZANDREL_MODELS_DIR");
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder_;
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(std::make_unique<StoreTestEnvironment>().release());

}  // namespace
}  // namespace zandrel
