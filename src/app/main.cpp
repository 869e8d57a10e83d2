#include "cli/ZandrelCLI.hpp"

int main(int argc, char** argv) { return zandrel::ZandrelCLI::main(argc, argv); }
