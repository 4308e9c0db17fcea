/*
 * Holds the process-wide stall limit, turning negative values into zero.
 */
#include "net/socket.h"

namespace {

std::atomic<int> g_stallMs{kDefaultSocketStallMs};

}  // namespace

void SetSocketStallMs(int ms) { g_stallMs = ms < 0 ? 0 : ms; }

int SocketStallMs() { return g_stallMs; }
