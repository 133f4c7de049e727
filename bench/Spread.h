#pragma once

#include <vector>

namespace bench
{

/** Min, median, 99th percentile and max of a set of measurements. */
struct Spread
{
    int count = 0;
    double min = 0.0, median = 0.0, p99 = 0.0, max = 0.0, mean = 0.0;

    /** Nearest-rank percentiles; all zero for an empty set. */
    static Spread of (std::vector<double> values);
    /** The gaps between consecutive times. */
    static std::vector<double> gaps (const std::vector<double>& times);
};

} // namespace bench
