// The one way times are shown: Unix seconds, read as unsigned 32 bits, in local time as
// "yyyy-mm-dd hh:nn:ss" (the record list, the history, the collection's creation and sync times).
#pragma once

#include <cstdint>

#include "codec/Text.h"

namespace qv {

Text FormatRecordTime(std::int32_t seconds);

}  // namespace qv
