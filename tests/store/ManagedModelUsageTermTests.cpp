#include <gtest/gtest.h>

#include "platform/JsonRead.hpp"
#include "store/ManagedModelUsageRestriction.hpp"

namespace zandrel {
namespace {

ManagedModelUsageTerm term(const std::string& url) {
    return {"model", "Example Licence", "Research use only.", "org/model", "unpinned", url};
}

TEST(ManagedModelUsageTerm, RoundTripsThroughItsSnakeCaseForm) {
    const auto original = term("https://example.org/LICENSE");
    const auto encoded = original.toJson();
    EXPECT_EQ(encoded.size(), 6u);
    EXPECT_EQ(encoded.at("source_repo_id"), "org/model");
    EXPECT_EQ(encoded.at("license_url"), "https://example.org/LICENSE");
    EXPECT_EQ(ManagedModelUsageTerm::fromJson(encoded), original);

    auto withExtra = encoded;
    withExtra["ignored"] = 1;
    EXPECT_EQ(ManagedModelUsageTerm::fromJson(withExtra), original);

    auto camel = encoded;
    camel.erase("source_repo_id");
    camel["sourceRepoId"] = "org/model";
    EXPECT_THROW(ManagedModelUsageTerm::fromJson(camel), JsonDecodingError);
    auto mistyped = encoded;
    mistyped["summary"] = 3;
    EXPECT_THROW(ManagedModelUsageTerm::fromJson(mistyped), JsonDecodingError);
}

TEST(ManagedModelUsageRestriction, LinksTheFirstTermsLicence) {
    EXPECT_EQ((ManagedModelUsageRestriction{"none", {}}).licenseURL(), "");
    EXPECT_EQ((ManagedModelUsageRestriction{"two", {term("first"), term("second")}}).licenseURL(), "first");
}

}  // namespace
}  // namespace zandrel
