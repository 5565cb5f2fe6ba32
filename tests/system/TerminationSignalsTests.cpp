// A signal that asks the program to end becomes a readable byte, and the program lives on
// to shut down in order.
#include "TerminationSignals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

TEST(TerminationSignals, EachSignalBecomesAByteToRead) {
    const int descriptor = kavlo::system::TerminationSignalDescriptor();
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(kavlo::system::TerminationSignalDescriptor(), descriptor);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(signal), 0);
        pollfd ready{descriptor, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 1000), 1) << signal;
        char byte = 0;
        ASSERT_EQ(::read(descriptor, &byte, 1), 1);
        EXPECT_EQ(byte, static_cast<char>(signal));
    }
    pollfd idle{descriptor, POLLIN, 0};
    EXPECT_EQ(::poll(&idle, 1, 0), 0);
}

} // namespace
