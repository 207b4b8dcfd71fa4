#include "StunAdmission.h"

#include "SourcePrefix.h"

StunAdmission::StunAdmission(const Clock& clock, const StunOptions& options,
                             unsigned sourcePrefixV4, unsigned sourcePrefixV6)
    : clock(clock)
    , prefixV4(sourcePrefixV4)
    , prefixV6(sourcePrefixV6)
    , total(options.totalPerSecond,
            std::chrono::nanoseconds(std::chrono::seconds(1)) / options.totalPerSecond, clock.now())
    , perSource(clock, options.burst, options.perMinute) {}

bool StunAdmission::admit(const asio::ip::address& source) {
    // The source's bucket first, so one flooding source does not drain the total for others.
    return perSource.tryStartRun(sourcePrefixOf(source, prefixV4, prefixV6).network).allowed &&
           total.tryTake(clock.now());
}
