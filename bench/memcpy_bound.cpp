/*
 * Times a caller's pass and a memcpy through the same kind of std::function call, so that both
 * sides of the returned ratio carry the same call overhead.
 */
#include "memcpy_bound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int rounds = 200, calls_a_round = 10;

double round_seconds(const std::function<void()> &work) {
  const auto started = std::chrono::steady_clock::now();
  for (int call = 0; call < calls_a_round; ++call) work();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  return spent.count() / calls_a_round;
}

}  // namespace

double memcpys_of(const std::function<void()> &work, size_t bytes) {
  std::vector<unsigned char> from(bytes, 7), to(bytes);
  const std::function<void()> copy = [&] {
    std::memcpy(to.data(), from.data(), bytes);
    // Without these two the compiler could drop a copy whose result nothing reads.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  };
  // One untimed call of each warms the caches before the first timed round.
  work();
  copy();
  double least_work = 1e9, least_copy = 1e9;
  for (int round = 0; round < rounds; ++round) {
    least_work = std::min(least_work, round_seconds(work));
    least_copy = std::min(least_copy, round_seconds(copy));
  }
  return least_work / least_copy;
}
