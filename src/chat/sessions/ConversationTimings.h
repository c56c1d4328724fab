#pragma once

#include <chrono>

// Every delay and limit of the conversation service, in one place.
namespace ConversationTimings {

// The conversation endpoints' time-out.
inline constexpr std::chrono::seconds requestTimeout{10};
// At most one first-page request of the list per window; a burst is served by one trailing
// request just after the window ends.
inline constexpr std::chrono::milliseconds listMinInterval{5000};
inline constexpr std::chrono::milliseconds trailingSlack{50};
// The back-off after a 429 reply: what it names, clamped, else the default.
inline constexpr std::chrono::seconds defaultBackoff{10};
inline constexpr int backoffMinSecs = 3;
inline constexpr int backoffMaxSecs = 60;
// Sessions per list page; a full page means another may follow.
inline constexpr int listPageSize = 30;
// The one retry of a session creation whose request never reached the service.
inline constexpr int createRetryMinMSecs = 800;
inline constexpr int createRetryMaxMSecs = 1500;
// How long the failure toasts of the session operations stay.
inline constexpr double toastSeconds = 3.0;

}  // namespace ConversationTimings
