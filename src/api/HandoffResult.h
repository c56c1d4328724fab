#pragma once

#include "api/HandoffSession.h"
#include "api/Outcome.h"

// How a session hand-off ended: the new session, or an error whose description is the reason
// for the user why not. Its code is the HTTP status when the service answered, else 0; it is
// of the transport domain when the network failed.
using HandoffResult = Outcome<HandoffSession>;
