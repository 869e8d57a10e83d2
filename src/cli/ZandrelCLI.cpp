#include "cli/ZandrelCLI.hpp"

namespace zandrel {
int ZandrelCLI::main(int, char**) { return 0; }
}  // namespace zandrel
