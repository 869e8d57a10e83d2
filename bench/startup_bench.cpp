// Start-up cost of pelio for commands that compute nothing, against /bin/true in the same run:
// wall time per run and peak resident memory, both from wait4.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double milliseconds;
    long maxResidentKiB;
};

Sample runOnce(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

Sample median(const std::vector<std::string>& command, int runs) {
    std::vector<double> times;
    std::vector<long> memory;
    for (int i = 0; i < runs; ++i) {
        const Sample sample = runOnce(command);
        times.push_back(sample.milliseconds);
        memory.push_back(sample.maxResidentKiB);
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    std::nth_element(memory.begin(), memory.begin() + runs / 2, memory.end());
    return {times[runs / 2], memory[runs / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string pelio = argc > 1 ? argv[1] : (folder / "pelio").string();
    const int runs = argc > 2 ? std::stoi(argv[2]) : 200;

    const Sample baseline = median({"/bin/true"}, runs);
    std::printf("%-22s %10s %12s %8s\n", "command", "median ms", "max RSS MiB", "ratio");
    std::printf("%-22s %10.2f %12.1f %8.2f\n", "/bin/true", baseline.milliseconds, baseline.maxResidentKiB / 1024.0,
                1.0);
    for (const char* arguments : {"--version", "--help"}) {
        const Sample sample = median({pelio, arguments}, runs);
        std::printf("%-22s %10.2f %12.1f %8.2f\n", (std::string("pelio ") + arguments).c_str(), sample.milliseconds,
                    sample.maxResidentKiB / 1024.0, sample.milliseconds / baseline.milliseconds);
    }
    std::printf("goal: pelio --version under 20 ms and 15 MiB resident\n");
    return 0;
}
