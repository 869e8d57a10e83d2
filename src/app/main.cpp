#include "cli/ZandrelCLI.hpp"
#include "platform/CurrentExecutable.hpp"

int main(int argc, char** argv) {
    zandrel::CurrentExecutable::setArguments(argc, argv);
    return zandrel::ZandrelCLI::main(argc, argv);
}
