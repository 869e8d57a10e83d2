#include <gtest/gtest.h>
TEST(ContractPlaceholder, Builds) { SUCCEED(); }
