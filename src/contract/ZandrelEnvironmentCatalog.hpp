#pragma once

#include <string>
#include <vector>

#include "contract/ZandrelEnvironmentCategory.hpp"
#include "contract/ZandrelEnvironmentValueKind.hpp"
#include "contract/ZandrelEnvironmentVariable.hpp"

namespace zandrel {

// Every "ZANDREL_" variable registered by exact name, including those only the build scripts,
// test harnesses and studio client read, so that the audit knows them too. Each group is kept in
// ascending name order; the groups are concatenated in the order below. Each list is built once,
// on first use, and only read afterwards.
class ZandrelEnvironmentCatalog {
public:
    ZandrelEnvironmentCatalog() = delete;

    // The seven groups in order; the registry is its only reader.
    static const std::vector<ZandrelEnvironmentVariable>& allVariables();

    static const std::vector<ZandrelEnvironmentVariable>& coreAndCLI();
    static const std::vector<ZandrelEnvironmentVariable>& buildStudioAndTesting();
    static const std::vector<ZandrelEnvironmentVariable>& textModelRuntimes();
    static const std::vector<ZandrelEnvironmentVariable>& mediaAndSpecializedRuntimes();
    static const std::vector<ZandrelEnvironmentVariable>& qwenRuntimeTuning();
    static const std::vector<ZandrelEnvironmentVariable>& qwenDiagnostics();
    static const std::vector<ZandrelEnvironmentVariable>& qwenExperimental();

private:
    // An entry whose summary follows its category's wording, naming the component that reads it.
    static ZandrelEnvironmentVariable templated(std::string name, ZandrelEnvironmentCategory category,
                                                ZandrelEnvironmentValueKind valueKind, std::string owner,
                                                std::string_view component);
    // An entry with a summary of its own.
    static ZandrelEnvironmentVariable described(std::string name, ZandrelEnvironmentCategory category,
                                                ZandrelEnvironmentValueKind valueKind, std::string owner,
                                                std::string summary);
};

}  // namespace zandrel
