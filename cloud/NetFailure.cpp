#include "cloud/NetFailure.h"

#include <string>

namespace qv {

NetMessage FailureMessageOf(const HttpAnswer& answer) {
    if (answer.received) {
        if (!answer.statusText.empty()) return {Utf8ToUtf16(answer.statusText), {}};
        return {kMsgNetRefused, {Utf8ToUtf16("HTTP " + std::to_string(answer.status))}};
    }
    const Text reason = Utf8ToUtf16(answer.error);
    switch (answer.failure) {
        case HttpFailure::kNone:
            return {};
        case HttpFailure::kNotConfigured:
            return {kMsgNetNotConfigured, {}};
        case HttpFailure::kUnreachable:
            return {kMsgNetUnreachable, {reason}};
        case HttpFailure::kTimedOut:
            return {kMsgNetTimedOut, {reason}};
        case HttpFailure::kRefused:
            return {kMsgNetRefused, {reason}};
        case HttpFailure::kBroken:
            return {kMsgNetFailed, {reason}};
    }
    return {};
}

}  // namespace qv
