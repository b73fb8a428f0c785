// What the user is told of a request that failed: a message key and its arguments, translated by the
// workbench, with the status the service gave; the client's own words go to the debug log only.
#pragma once

#include <vector>

#include "cloud/HttpClient.h"
#include "codec/Text.h"

namespace qv {

inline constexpr char16_t kMsgNetNotConfigured[] = u"msgNetNotConfigured";
inline constexpr char16_t kMsgNetAddressRefused[] = u"msgNetAddressRefused";
inline constexpr char16_t kMsgNetUnreachable[] = u"msgNetUnreachable";
inline constexpr char16_t kMsgNetTimedOut[] = u"msgNetTimedOut";
inline constexpr char16_t kMsgNetInsecure[] = u"msgNetInsecure";
inline constexpr char16_t kMsgNetRefused[] = u"msgNetRefused";
inline constexpr char16_t kMsgNetServiceFailed[] = u"msgNetServiceFailed";
inline constexpr char16_t kMsgNetFailed[] = u"msgNetFailed";

struct NetMessage {
    Text key;  // empty: nothing to say
    std::vector<Text> args;
};

// An answer that came is told by its status text, the service's own words; one without words by its
// status, as a refusal below 500 and a failure of the service from 500. An exchange that got no answer
// is told by why, in words of the table alone; one that ended for no failure of its own (cancelled, or a
// handler that failed on a good answer) by nothing.
NetMessage FailureMessageOf(const HttpAnswer& answer);

}  // namespace qv
