#pragma once

#include <chrono>

// Qt reads each HTTP reply on a network thread of its own, where a helper object per request
// does the work and hands what it read to the reply as queued calls on the reply's thread. Once
// it has handed over the reply's end (its failure, say), it is deleted there. These watch that
// deletion, so that a test whose thread takes no events knows the end is queued for the reply,
// however busy the machine is. Programs that use them watch every event of every thread from
// the start (a cheap look at each event's type).
namespace QtNetworkThread {

// Whether the network thread is done with the HTTP request started last in this process: the
// reply's end is queued for it.
bool doneWithLastRequest();
// Waits for that without taking events on this thread; false when `timeout` passed first.
bool waitUntilDoneWithLastRequest(std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace QtNetworkThread
