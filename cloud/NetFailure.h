// What the user is told of a request that failed: a message key and its arguments, translated by the
// workbench, with the reason the HTTP client has or the status the service gave.
#pragma once

#include <vector>

#include "cloud/HttpClient.h"
#include "codec/Text.h"

namespace qv {

inline constexpr char16_t kMsgNetNotConfigured[] = u"msgNetNotConfigured";
inline constexpr char16_t kMsgNetUnreachable[] = u"msgNetUnreachable";
inline constexpr char16_t kMsgNetTimedOut[] = u"msgNetTimedOut";
inline constexpr char16_t kMsgNetRefused[] = u"msgNetRefused";
inline constexpr char16_t kMsgNetFailed[] = u"msgNetFailed";

struct NetMessage {
    Text key;  // empty: nothing to say
    std::vector<Text> args;
};

// An answer that came is told by its status text, the service's own words; one without words by its
// status. An exchange that got no answer is told by why, with the client's text; one that ended for
// no failure of its own (cancelled, or a handler that failed on a good answer) by nothing.
NetMessage FailureMessageOf(const HttpAnswer& answer);

}  // namespace qv
