// Functions that the planner exports by name for code running in its process.
#pragma once

#define KAVLO_EXPORT extern "C" __attribute__((visibility("default")))
