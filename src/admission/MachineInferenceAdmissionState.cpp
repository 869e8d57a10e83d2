#include "admission/MachineInferenceAdmissionState.hpp"

#include <cctype>
#include <limits>

#include "admission/RawValueJson.hpp"
#include "platform/JsonEncoder.hpp"
#include "platform/JsonRead.hpp"

namespace zandrel {

namespace {

MachineInferenceTicket decodeTicket(const nlohmann::json& object, const std::string& path) {
    json::asObject(object, path);
    MachineInferenceTicket ticket;
    const std::string id = json::requireString(object, "id", path);
    const auto uuid = canonicalUUID(id);
    if (!uuid) {
        throw JsonDecodingError(JsonDecodingErrorCase::typeMismatch, path + ".id",
                                "malformed UUID \"" + id + "\" at " + path + ".id");
    }
    ticket.id = *uuid;
    const std::int64_t processID = json::requireInt64(object, "processID", path);
    if (processID < std::numeric_limits<std::int32_t>::min() ||
        processID > std::numeric_limits<std::int32_t>::max()) {
        throw JsonDecodingError(JsonDecodingErrorCase::numberOutOfRange, path + ".processID",
                                "process id out of range at " + path + ".processID");
    }
    ticket.processID = static_cast<std::int32_t>(processID);
    ticket.bootSessionID = json::requireString(object, "bootSessionID", path);
    ticket.label = json::requireString(object, "label", path);
    ticket.resourceClass = json::requireRawValue<MachineInferenceClass>(object, "resourceClass", path);
    ticket.permits = json::requireInt64(object, "permits", path);
    ticket.queuedAt = json::requireDouble(object, "queuedAt", path);
    ticket.admittedAt = json::optionalDouble(object, "admittedAt", path);
    ticket.state = json::requireRawValue<MachineInferenceTicketState>(object, "state", path);
    return ticket;
}

}  // namespace

std::optional<std::string> canonicalUUID(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string canonical(text);
    for (std::size_t index = 0; index < canonical.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        const auto character = static_cast<unsigned char>(canonical[index]);
        if (dash ? character != '-' : std::isxdigit(character) == 0) {
            return std::nullopt;
        }
        canonical[index] = static_cast<char>(std::toupper(character));
    }
    return canonical;
}

std::string MachineInferenceAdmissionState::encode() const {
    nlohmann::json document = nlohmann::json::object();
    document["version"] = version;
    document["tickets"] = nlohmann::json::array();
    for (const auto& ticket : tickets) {
        nlohmann::json object = {
            {"id", ticket.id},
            {"processID", ticket.processID},
            {"bootSessionID", ticket.bootSessionID},
            {"label", ticket.label},
            {"resourceClass", std::string(toString(ticket.resourceClass))},
            {"permits", ticket.permits},
            {"queuedAt", ticket.queuedAt},
            {"state", std::string(toString(ticket.state))},
        };
        if (ticket.admittedAt) {
            object["admittedAt"] = *ticket.admittedAt;
        }
        document["tickets"].push_back(std::move(object));
    }
    return JsonEncoder::encode(document, JsonEncoder::Options::prettySorted());
}

MachineInferenceAdmissionState MachineInferenceAdmissionState::decode(std::string_view text) {
    const nlohmann::json document = json::parseJson(text);
    json::asObject(document);
    MachineInferenceAdmissionState state;
    state.version = json::requireInt64(document, "version");
    if (state.version != currentVersion) {
        throw Error("unsupported version " + std::to_string(state.version));
    }
    const nlohmann::json& tickets = json::requireArray(document, "tickets");
    for (std::size_t index = 0; index < tickets.size(); ++index) {
        state.tickets.push_back(decodeTicket(tickets[index], "tickets[" + std::to_string(index) + "]"));
    }
    return state;
}

}  // namespace zandrel
