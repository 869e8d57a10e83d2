#pragma once

// The primitives that stand in for tasks, cancellation and time throughout the program.
#include "platform/CancellationError.hpp"
#include "platform/Clock.hpp"
#include "platform/Sleeper.hpp"
#include "platform/TaskHandle.hpp"
