#pragma once

#include <chrono>
#include <concepts>
#include <exception>
#include <future>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace zandrel {

// Work that takes its stop token and produces a T (or nothing, for TaskHandle<void>).
// clang-format off
template <class Body, class T>
concept TaskBody = std::invocable<std::decay_t<Body>&, std::stop_token> &&
                   (std::is_void_v<T> ||
                    std::convertible_to<std::invoke_result_t<std::decay_t<Body>&, std::stop_token>, T>);
// clang-format on

// A unit of work on its own thread that can be asked to stop and whose outcome can be awaited.
// Destroying the handle asks the work to stop and waits for it, so no thread outlives its owner;
// work that never looks at its stop token therefore holds up the destructor until it is done.
template <class T>
class TaskHandle {
public:
    template <TaskBody<T> Body>
    explicit TaskHandle(Body&& body) {
        std::promise<T> promise;
        outcome_ = promise.get_future();
        thread_ = std::jthread([promise = std::move(promise),
                                body = std::forward<Body>(body)](std::stop_token stopToken) mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    body(std::move(stopToken));
                    promise.set_value();
                } else {
                    promise.set_value(body(std::move(stopToken)));
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
    }

    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&&) noexcept = default;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle() = default;

    void requestStop() { thread_.request_stop(); }

    bool stopRequested() const { return thread_.get_stop_token().stop_requested(); }

    // Waits for the work and hands over its result or rethrows what it threw (CancellationError
    // when it gave up on a stop request). The outcome can be taken once; a second call throws
    // std::future_error.
    T get() { return outcome_.get(); }

    bool isFinished() const {
        // A taken outcome means the work had finished.
        return !outcome_.valid() || outcome_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    // Declared before the thread so that the thread is joined first on destruction.
    std::future<T> outcome_;
    std::jthread thread_;
};

}  // namespace zandrel
