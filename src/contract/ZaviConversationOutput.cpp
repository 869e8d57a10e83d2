#include "contract/ZaviConversationOutput.hpp"

#include <mutex>
#include <string>

#include "platform/JsonEncoder.hpp"

namespace zandrel {

namespace {

bool switchedOn(const EnvironmentMap& environment, std::string_view key) {
    const auto it = environment.find(std::string(key));
    return it != environment.end() && it->second == "1";
}

std::mutex& eventWriteLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

bool ZaviConversationOutput::eventsEnabled(const EnvironmentMap& environment) {
    return switchedOn(environment, ZaviConversationEvent::environmentKey);
}

bool ZaviConversationOutput::inputTranscriptionEnabled(const EnvironmentMap& environment) {
    return switchedOn(environment, ZaviConversationEvent::inputTranscriptionEnvironmentKey);
}

void ZaviConversationOutput::writeEvent(const ZaviConversationEvent& event, const Write& standardOutput,
                                        const Write& standardError) {
    const std::lock_guard guard(eventWriteLock());
    std::string line;
    try {
        line = event.encodedLine();
    } catch (const JsonEncodingError& error) {
        standardError(std::string("Could not encode a Zavi event: ") + error.what() + "\n");
        return;
    }
    standardOutput(line);
}

}  // namespace zandrel
