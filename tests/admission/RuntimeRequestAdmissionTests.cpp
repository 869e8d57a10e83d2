#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "admission/RuntimeRequestAdmission.hpp"

namespace zandrel {
namespace {

using Level = RuntimeMemoryPressureLevel;
using Stage = RuntimeRequestProgress::Stage;

void waitUntilQueued(RuntimeRequestAdmission& admission, std::int64_t count) {
    while (admission.snapshot().queuedRequests < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(RuntimeRequestAdmissionTests, RequestsStartInArrivalOrderUpToTheLimit) {
    const auto admission = RuntimeRequestAdmission::create(1);
    auto first = admission->acquire();
    auto second = std::async(std::launch::async, [&] { return admission->acquire(); });
    waitUntilQueued(*admission, 1);
    EXPECT_EQ(admission->tryAcquire(), nullptr) << "never ahead of the queue";

    first->release(false);
    const auto secondLease = second.get();
    const auto snapshot = admission->snapshot();
    EXPECT_EQ(snapshot.activeRequests, 1);
    EXPECT_EQ(snapshot.queuedRequests, 0);
    EXPECT_EQ(snapshot.totalAdmittedRequests, 2);
    EXPECT_EQ(snapshot.totalCompletedRequests, 1);
    ASSERT_TRUE(snapshot.activeRequestDetails);
    ASSERT_EQ(snapshot.activeRequestDetails->size(), 1U);
    EXPECT_EQ(snapshot.activeRequestDetails->front().id, secondLease->requestID());
}

TEST(RuntimeRequestAdmissionTests, PressureHoldsBackOnlyWhileSomethingRuns) {
    const auto admission = RuntimeRequestAdmission::create(2, [] { return Level::elevated; });
    const auto first = admission->acquire();
    EXPECT_EQ(admission->tryAcquire(), nullptr);
    const auto snapshot = admission->snapshot();
    EXPECT_EQ(snapshot.admissionPaused, true);
    EXPECT_EQ(snapshot.pressure, "elevated");
}

TEST(RuntimeRequestAdmissionTests, AStoppedWaiterIsCountedAsCancelledWithoutALease) {
    const auto admission = RuntimeRequestAdmission::create(1);
    const auto held = admission->acquire();
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { return admission->acquire(stop.get_token()); });
    waitUntilQueued(*admission, 1);
    stop.request_stop();
    EXPECT_THROW(waiter.get(), CancellationError);
    const auto snapshot = admission->snapshot();
    EXPECT_EQ(snapshot.queuedRequests, 0);
    EXPECT_EQ(snapshot.totalCancelledRequests, 1);
    EXPECT_EQ(snapshot.totalAdmittedRequests, 1);
    EXPECT_EQ(snapshot.lastCancellationAt, std::nullopt);
}

TEST(RuntimeRequestAdmissionTests, ProgressMovesThePhaseUntilTheClientLeaves) {
    const auto admission = RuntimeRequestAdmission::create(1);
    const auto lease = admission->acquire();
    const auto detail = [&] { return admission->snapshot().activeRequestDetails->front(); };
    lease->configure("text-chat-x", true, 256, 3);
    lease->observe({Stage::loadingModel, "Loading"});
    EXPECT_EQ(detail().phase, "loading_model");
    EXPECT_EQ(detail().phaseDetail, "Loading");
    lease->observe({Stage::generating, ""});
    EXPECT_EQ(detail().phase, "decode");
    EXPECT_EQ(detail().generatedTokenUpdates, 0);
    EXPECT_EQ(detail().firstTokenAt, std::nullopt);
    lease->observe({Stage::generating, "Hi"});
    EXPECT_EQ(detail().generatedTokenUpdates, 1);
    EXPECT_EQ(detail().modelID, "text-chat-x");
    EXPECT_EQ(detail().toolCount, 3);

    lease->observeClientDisconnect();
    lease->observe({Stage::encoding, "late"});
    lease->observeClientDisconnect();
    EXPECT_EQ(detail().phase, "cancelling");
    EXPECT_EQ(detail().phaseDetail, "Client disconnected");
    EXPECT_EQ(detail().generatedTokenUpdates, 1);
    EXPECT_TRUE(admission->snapshot().lastClientDisconnectAt);
}

TEST(RuntimeRequestAdmissionTests, ALeaseCountsOnceHoweverItEnds) {
    const auto admission = RuntimeRequestAdmission::create(2);
    auto cancelled = admission->acquire();
    cancelled->release(true);
    cancelled->release(true);
    cancelled->observe({Stage::encoding, "after release"});
    admission->acquire().reset();
    const auto snapshot = admission->snapshot();
    EXPECT_EQ(snapshot.totalCancelledRequests, 1);
    EXPECT_EQ(snapshot.totalCompletedRequests, 1);
    EXPECT_EQ(snapshot.activeRequests, 0);
    EXPECT_TRUE(snapshot.lastSlotReleaseAt);
    EXPECT_TRUE(snapshot.lastCancellationAt);
}

TEST(RuntimeRequestAdmissionTests, ScopedAdmissionJudgesHowTheOperationEnded) {
    const auto admission = RuntimeRequestAdmission::create(1);
    EXPECT_EQ(admission->withAdmission({}, [] { return 7; }), 7);
    EXPECT_THROW(admission->withAdmission({}, []() -> int { throw CancellationError(); }), CancellationError);
    EXPECT_THROW(admission->withAdmission({}, [] { throw std::runtime_error("boom"); }), std::runtime_error);
    std::stop_source stop;
    EXPECT_EQ(admission->withAdmission(stop.get_token(),
                                       [&] {
                                           stop.request_stop();
                                           return 1;
                                       }),
              1);
    const auto snapshot = admission->snapshot();
    EXPECT_EQ(snapshot.totalCompletedRequests, 2);
    EXPECT_EQ(snapshot.totalCancelledRequests, 2);
    EXPECT_EQ(snapshot.activeRequests, 0);
}

TEST(RuntimeRequestAdmissionTests, SnapshotDocuments) {
    const auto idle = RuntimeRequestAdmission::create(3)->snapshot().toJson();
    EXPECT_EQ(idle["activeRequestDetails"], nlohmann::json::array());
    EXPECT_FALSE(idle.contains("lastSlotReleaseAt"));
    EXPECT_EQ(RuntimeRequestAdmissionSnapshot::fromJson(idle).toJson(), idle);

    const auto minimal = RuntimeRequestAdmissionSnapshot::fromJson({{"maxActiveRequests", 1},
                                                                    {"activeRequests", 0},
                                                                    {"queuedRequests", 0},
                                                                    {"totalAdmittedRequests", 0},
                                                                    {"totalCompletedRequests", 0},
                                                                    {"totalCancelledRequests", 0}});
    EXPECT_EQ(minimal.activeRequestDetails, std::nullopt);
    EXPECT_EQ(minimal.pressure, std::nullopt);
}

}  // namespace
}  // namespace zandrel
