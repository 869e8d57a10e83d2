#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zandrel {

struct CLIOutput {
    // Where a command writes its result file. An explicit path is taken relative to the
    // working folder and gets the default extension when it has none. Without one the
    // file is PREFIX-SECONDS.EXTENSION in the working folder; when that name is taken
    // (two results within one second) a numeric suffix keeps the earlier file.
    static std::filesystem::path resolveOutputURL(const std::optional<std::string>& path,
                                                  const std::string& defaultPrefix,
                                                  const std::string& defaultExtension);

    // The same with the working folder and the clock given, for callers that fix them.
    static std::filesystem::path resolveOutputURL(const std::optional<std::string>& path,
                                                  const std::string& defaultPrefix,
                                                  const std::string& defaultExtension,
                                                  const std::filesystem::path& workingFolder,
                                                  std::int64_t unixSeconds);
};

}  // namespace zandrel
