/*
 * Turns a finished or failed HTTP exchange into the message key and arguments the workbench shows.
 * It prefers the service's status text, then the numeric status, then the transport failure's own
 * key.
 */
#include "cloud/NetFailure.h"

#include <string>

namespace qv {

NetMessage FailureMessageOf(const HttpAnswer& answer) {
    if (answer.received) {
        if (!answer.statusText.empty()) return {Utf8ToUtf16(answer.statusText), {}};
        const Text status = Utf8ToUtf16("HTTP " + std::to_string(answer.status));
        // Example: a 503 with no status text gives kMsgNetServiceFailed with the argument "HTTP
        // 503"; a 404 gives kMsgNetRefused with "HTTP 404".
        return {answer.status >= 500 ? kMsgNetServiceFailed : kMsgNetRefused, {status}};
    }
    // The client's reason (answer.error) is in English and for the debug log, where the request's end is told.
    switch (answer.failure) {
        case HttpFailure::kNone:
            return {};
        case HttpFailure::kNotConfigured:
            return {kMsgNetNotConfigured, {}};
        case HttpFailure::kAddressRefused:
            return {kMsgNetAddressRefused, {}};
        case HttpFailure::kUnreachable:
            return {kMsgNetUnreachable, {}};
        case HttpFailure::kTimedOut:
            return {kMsgNetTimedOut, {}};
        case HttpFailure::kInsecure:
            return {kMsgNetInsecure, {}};
        case HttpFailure::kBroken:
            return {kMsgNetFailed, {}};
    }
    return {};
}

}  // namespace qv
