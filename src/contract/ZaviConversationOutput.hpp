#pragma once

#include <functional>
#include <string_view>

#include "contract/ZaviConversationEvent.hpp"
#include "platform/Environment.hpp"

namespace zandrel {

// Where a spoken conversation's event lines go. The conversation loop and the microphone
// transcription worker write from different threads into the same standard output, which the
// graphical client reads line by line; one process-wide lock keeps their lines whole.
struct ZaviConversationOutput {
    // Receives one complete piece of text; callers pass the raw writers of the two output channels.
    using Write = std::function<void(std::string_view)>;

    // Only the exact value "1" turns a switch on: unset, empty, "true" or " 1" leave it off.
    static bool eventsEnabled(const EnvironmentMap& environment);
    static bool inputTranscriptionEnabled(const EnvironmentMap& environment);

    // Writes the event's line through `standardOutput` in one call under the process-wide lock. An
    // event without JSON text writes "Could not encode a Zavi event: " and the reason through
    // `standardError` instead.
    static void writeEvent(const ZaviConversationEvent& event, const Write& standardOutput,
                           const Write& standardError);
};

}  // namespace zandrel
