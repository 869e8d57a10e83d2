#pragma once

#include <gtest/gtest.h>

#include "media/MediaIOError.hpp"

namespace zandrel {

// The MediaIOError an action throws; fails the test when it throws none.
template <typename Action>
MediaIOError mediaErrorOf(Action action) {
    try {
        action();
    } catch (const MediaIOError& error) {
        return error;
    }
    ADD_FAILURE() << "no MediaIOError was thrown";
    return MediaIOError::unsupportedPlatform("none");
}

}  // namespace zandrel
