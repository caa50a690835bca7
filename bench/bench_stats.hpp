#pragma once
// Figures over the rounds of a benchmark: median and spread.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace talvex::bench {

// The value below which the fraction `q` of the sorted values lies
// (nearest rank).
inline double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

inline double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// "label: median 1.23 ms (p25 1.10, p75 1.40; min 0.98, max 1.71; 20 rounds)"
inline void print_spread(const char* label, const std::vector<double>& values, const char* unit,
                         int decimals = 1) {
  std::printf("  %s: median %.*f%s (p25 %.*f, p75 %.*f; min %.*f, max %.*f; %zu rounds)\n", label,
              decimals, median(values), unit, decimals, quantile(values, 0.25), decimals,
              quantile(values, 0.75), decimals, quantile(values, 0.0), decimals,
              quantile(values, 1.0), values.size());
}

}  // namespace talvex::bench
