// The designer server library's functions, as the planner imports them.
#pragma once

#include <kavlo/Kavlo_Server.h>
