#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace zandrel::fifotest {

// Runs `call`, which must not wait for a writer on the FIFO at `fifo` (none is ever attached).
// Should it still be waiting after a minute, a writer is attached so that it goes on, and the test
// fails instead of hanging. What `call` throws passes through.
inline void callWithoutWaitingOnFifo(const std::filesystem::path& fifo, const std::function<void()>& call) {
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "waited for a writer on the FIFO " << fifo;
        std::ofstream writer(fifo);
    }
    running.get();
}

}  // namespace zandrel::fifotest
