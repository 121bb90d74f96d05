#pragma once

#include <QDateTime>
#include <cstdint>

namespace valmon::halvex {

// How the energy chart asks for data: the application sends the request and the reply comes
// back to the chart through the reply dispatch.
class delegateRequest {
public:
    virtual ~delegateRequest() = default;
    // `period` is the chart period (0 day, 1 week, 2 month, 3 year); `date` a chart day value
    // (00:00 UTC of the day shown). False when nothing could be sent.
    virtual bool energyAsysnRequestByPeriod(std::uint64_t period, const QDateTime& date) = 0;
};

}  // namespace valmon::halvex
