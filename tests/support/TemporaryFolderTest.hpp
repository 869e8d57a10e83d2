#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TemporaryFolder.hpp"

namespace zandrel {

// A fixture for tests that work on real files: each test gets a fresh folder of its own, so tests
// running in parallel never meet, and nothing is left behind.
class TemporaryFolderTest : public ::testing::Test {
protected:
    const TemporaryFolder temporary_;
    const std::filesystem::path folder_ = temporary_.path();
};

}  // namespace zandrel
