/*
 * Reduces a list of measurements to a few order statistics and a mean, and turns time stamps into
 * the gaps that are fed to it.
 */
#include "Spread.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bench
{

Spread Spread::of (std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;

    std::sort (values.begin(), values.end());
    // Picks a measured value, never an interpolated one. With five values, 0.5 gives ceil (2.5) =
    // 3, so index 2, and 0.99 gives index 4, the maximum.
    const auto rank = [&values] (double fraction) {
        const auto index = (size_t) std::ceil (fraction * (double) values.size());
        return values[std::min (values.size() - 1, index == 0 ? 0 : index - 1)];
    };

    s.count = (int) values.size();
    s.min = values.front();
    s.max = values.back();
    s.median = rank (0.5);
    s.p99 = rank (0.99);
    s.mean = std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
    return s;
}

std::vector<double> Spread::gaps (const std::vector<double>& times)
{
    std::vector<double> result;
    for (size_t i = 1; i < times.size(); ++i)
        result.push_back (times[i] - times[i - 1]);
    return result;
}

} // namespace bench
