#include <gtest/gtest.h>

#include "admission/MachineInferenceClass.hpp"
#include "admission/MachineInferenceRequest.hpp"

namespace zandrel {
namespace {

using Class = MachineInferenceClass;
constexpr std::int64_t GiB = 1LL << 30;

TEST(MachineInferenceClassTests, PermitsFollowTheCapacity) {
    EXPECT_EQ(MachineInferenceClassRules::permits(Class::small, 1), 1);
    EXPECT_EQ(MachineInferenceClassRules::permits(Class::standard, 1), 1);
    EXPECT_EQ(MachineInferenceClassRules::permits(Class::large, 1), 1);
    EXPECT_EQ(MachineInferenceClassRules::permits(Class::small, 6), 1);
    EXPECT_EQ(MachineInferenceClassRules::permits(Class::standard, 6), 2);
    EXPECT_EQ(MachineInferenceClassRules::permits(Class::large, 6), 6);
    EXPECT_EQ(MachineInferenceClassRules::minimumAvailableBytes(Class::small), 6ULL << 30);
    EXPECT_EQ(MachineInferenceClassRules::minimumAvailableBytes(Class::large), 32ULL << 30);
}

struct ForModelCase {
    std::optional<std::int64_t> estimate;
    std::optional<std::int64_t> declaredGB;
    Class minimum;
    bool exclusive;
    Class expected;
};

TEST(MachineInferenceClassTests, ForModelTakesTheFirstRuleThatDecides) {
    const std::vector<ForModelCase> cases = {
        {1, std::nullopt, Class::small, true, Class::large},
        {std::nullopt, std::nullopt, Class::large, false, Class::large},
        {48 * GiB - 1, std::nullopt, Class::small, false, Class::standard},
        {48 * GiB, std::nullopt, Class::small, false, Class::large},
        {16 * GiB, std::nullopt, Class::small, false, Class::small},
        {16 * GiB + 1, std::nullopt, Class::small, false, Class::standard},
        {GiB, 63, Class::small, false, Class::small},
        {GiB, 64, Class::small, false, Class::large},
        {std::nullopt, std::nullopt, Class::small, false, Class::standard},
        {GiB, std::nullopt, Class::standard, false, Class::standard},
        {-5, std::nullopt, Class::small, false, Class::small},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MachineInferenceClassRules::forModel(c.estimate, c.declaredGB, c.minimum, c.exclusive),
                  c.expected)
            << "estimate " << c.estimate.value_or(-1) << " declared " << c.declaredGB.value_or(-1);
    }
    EXPECT_EQ(MachineInferenceRequest::forModel("x", 48 * GiB, Class::small, false).resourceClass,
              Class::large);
}

TEST(MachineInferenceClassTests, RawValuesAreExact) {
    EXPECT_EQ(fromString<Class>("large"), Class::large);
    EXPECT_EQ(fromString<Class>("Large"), std::nullopt);
    EXPECT_EQ(toString(Class::standard), "standard");
}

}  // namespace
}  // namespace zandrel
