#include <gtest/gtest.h>

#include "admission/MachineInferenceAdmissionSnapshot.hpp"
#include "admission/MachineInferenceAdmissionState.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {
namespace {

MachineInferenceTicket activeTicket() {
    return {"0A1B2C3D-0000-4000-8000-00000000000A", 42, "1700000000.5", "api serve text-chat",
            MachineInferenceClass::standard,        2,  100.25,         101.5,
            MachineInferenceTicketState::active};
}

TEST(MachineInferenceAdmissionStateTests, EncodesSortedAndReadsBack) {
    MachineInferenceAdmissionState state;
    state.tickets.push_back(activeTicket());
    auto queued = activeTicket();
    queued.id = "0A1B2C3D-0000-4000-8000-00000000000B";
    queued.admittedAt.reset();
    queued.state = MachineInferenceTicketState::queued;
    state.tickets.push_back(queued);

    const std::string text = state.encode();
    EXPECT_EQ(text, state.encode());
    EXPECT_LT(text.find("\"tickets\""), text.find("\"version\""));
    const auto firstTicket = text.substr(text.find('{', 1));
    const std::vector<std::string> keyOrder = {"admittedAt", "bootSessionID", "id",
                                               "label",      "permits",       "processID",
                                               "queuedAt",   "resourceClass", "state"};
    std::size_t position = 0;
    for (const auto& key : keyOrder) {
        const auto found = firstTicket.find("\"" + key + "\"", position);
        ASSERT_NE(found, std::string::npos) << key;
        position = found;
    }
    EXPECT_EQ(MachineInferenceAdmissionState::decode(text), state);
}

TEST(MachineInferenceAdmissionStateTests, RefusesWhatItCannotRead) {
    const auto documentWith = [](const std::string& ticket) {
        return R"({"version": 1, "tickets": [)" + ticket + "]}";
    };
    const std::string good =
        R"({"id":"0a1b2c3d-0000-4000-8000-00000000000a","processID":1,"bootSessionID":"b","label":"l",)"
        R"("resourceClass":"small","permits":1,"queuedAt":3,"state":"queued","extra":true})";
    const auto decoded = MachineInferenceAdmissionState::decode(documentWith(good));
    ASSERT_EQ(decoded.tickets.size(), 1U);
    EXPECT_EQ(decoded.tickets[0].id, "0A1B2C3D-0000-4000-8000-00000000000A");
    EXPECT_EQ(decoded.tickets[0].admittedAt, std::nullopt);

    const std::vector<std::pair<std::string, std::string>> broken = {
        {R"("queuedAt":3,)", ""},
        {R"("small")", R"("Small")"},
        {R"("queued")", R"("waiting")"},
        {R"(0a1b2c3d-0000-4000-8000-00000000000a)", "not-a-uuid"},
        {R"("processID":1)", R"("processID":1.5)"},
    };
    for (const auto& [from, to] : broken) {
        std::string ticket = good;
        ticket.replace(ticket.find(from), from.size(), to);
        EXPECT_THROW(MachineInferenceAdmissionState::decode(documentWith(ticket)), JsonDecodingError)
            << ticket;
    }
    try {
        MachineInferenceAdmissionState::decode(R"({"version": 2, "tickets": []})");
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "unsupported version 2");
    }
}

TEST(MachineInferenceAdmissionStateTests, SnapshotLeavesOutAbsentFieldsAndReadsBack) {
    MachineInferenceAdmissionSnapshot snapshot;
    snapshot.capacityPermits = 2;
    snapshot.activePermits = 1;
    snapshot.active.push_back(
        {"0A1B2C3D-0000-4000-8000-00000000000A", 7, "text chat", MachineInferenceClass::small, 1, 1.5, 2.5});
    snapshot.queued.push_back({"0A1B2C3D-0000-4000-8000-00000000000B", 8, "image generate",
                               MachineInferenceClass::standard, 2, 3.0, std::nullopt});
    snapshot.memoryPressure = RuntimeMemoryPressureLevel::nominal;
    snapshot.minimumDiskBytes = 8ULL << 30;

    const nlohmann::json encoded = snapshot.toJson();
    EXPECT_FALSE(encoded.contains("availableMemoryBytes"));
    EXPECT_FALSE(encoded["queued"][0].contains("admittedAt"));
    EXPECT_EQ(encoded["memoryPressure"], "nominal");
    EXPECT_EQ(MachineInferenceAdmissionSnapshot::fromJson(encoded), snapshot);
}

}  // namespace
}  // namespace zandrel
