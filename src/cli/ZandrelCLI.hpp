#pragma once

namespace zandrel {

class ZandrelCLI {
public:
    // Runs the whole start-up sequence and the chosen command; returns the exit status.
    static int main(int argc, char** argv);
};

}  // namespace zandrel
