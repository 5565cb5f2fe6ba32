// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), turned into a
// descriptor that becomes readable when one arrives, so that the message loop can end
// the program in order: an office that the planner started is ended with it.
#pragma once

namespace kavlo::system {

// Installs the handlers once and returns the descriptor to watch (-1 when it cannot be
// made). Reading it takes the byte that each signal writes.
int TerminationSignalDescriptor();

} // namespace kavlo::system
