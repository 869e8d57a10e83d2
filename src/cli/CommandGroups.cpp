#include "cli/CommandGroups.hpp"

#include <CLI/CLI.hpp>

#include <string>

#include "cli/catalog/CatalogCommand.hpp"
#include "cli/config/ConfigCommand.hpp"
#include "cli/guide/GuideCommand.hpp"
#include "cli/support/CLICommand.hpp"
#include "cli/support/CLICompletionScript.hpp"

namespace zandrel {

const std::vector<CommandGroup>& commandGroups() {
    static const std::vector<CommandGroup> groups = {
        {"guide", "Read offline zandrel command cookbooks.", GuideCommand::install},
        {"catalog", "Inspect the machine-readable command capability contract.", CatalogCommand::install},
        {"image", "Generate and validate image models."},
        {"text", "Run local chat, code, embedding, anonymization, classification, and decision workflows."},
        {"speech", "Synthesize, transcribe, diarize, converse, and manage voice profiles."},
        {"vision",
         "Embed, caption, inspect, face-analyze, segment, track, pose, depth, geometry, optical flow, and OCR "
         "visual media."},
        {"geo", "Run native geospatial inference models on local Earth-observation data."},
        {"audio", "Generate, edit, and enhance audio locally."},
        {"music", "Generate, analyze, transcribe, and separate music locally."},
        {"sfx", "Generate sound effects locally."},
        {"video", "Generate and understand video with native pipelines."},
        {"world", "Run persistent local conditioned-video world sessions."},
        {"graph", "Validate, materialize, run, and submit portable workflow graphs."},
        {"executor", "Manage local, SSH, and relay workflow executors."},
        {"relay", "Host the relay API surface directly on this machine."},
        {"run", "Inspect durable zandrel workflow reports and run directories."},
        {"eval", "Run reproducible evaluations from external, content-addressed packs."},
        {"model", "List, pull, locate, remove, inspect, optimize, and clean up models."},
        {"adapter", "List and pull verified LoRA adapters."},
        {"status", "Show local server, loaded model, and installed model status."},
        {"gate", "Run the end-to-end quality gate against installed models."},
        {"config", "Get and set persisted zandrel configuration (e.g. Hugging Face token).", ConfigCommand::install},
        {"api", "Serve local models through API surfaces."},
        {"open-webui", "Start the optional Open WebUI companion against a local zandrel API."},
        {"plugin", "Discover and install official zandrel companion plugins."},
        {"setup", "Choose a guided, BYOA, or manual zandrel setup path."},
        {"agent", "Install and start the optional guided local setup agent."},
    };
    return groups;
}

void installCommandGroups(CLICommandTree& tree, CLI::App& root, const std::vector<CommandGroup>& groups) {
    for (const CommandGroup& group : groups) {
        CLI::App& node = tree.addGroup(root, std::string(group.name), std::string(group.abstract));
        if (group.install != nullptr) {
            group.install(tree, node);
        }
    }
    CLICompletionScript::install(root);
}

}  // namespace zandrel
