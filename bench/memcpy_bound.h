// A pass over pixels set against a memcpy of as many bytes, both timed in the same run, in turns,
// and in the same way: on a shared machine only the ratio of the two holds still.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>

// The least time of a call of `work` over many short rounds, next to the least time of a memcpy
// of `bytes` bytes between two buffers that stay in the cache, the rounds of the two taken in
// turns: a busy moment of the machine lengthens some rounds of both, not the least of either.
// Returns the first as a multiple of the second.
double memcpys_of(const std::function<void()> &work, size_t bytes);

// Runs `pass` as the benchmark's loop, then reports its least time as "memcpys", the multiple of
// the least time of a memcpy of `bytes` bytes; with a bound in memcpys also "of_bound", that
// multiple over the bound: at most 1 where the bound is met.
template <typename Pass>
void time_against_memcpy(benchmark::State &state, size_t bytes, double bound, Pass pass) {
  for (auto _ : state) {
    pass();
    benchmark::ClobberMemory();
  }
  const double memcpys = memcpys_of(
      [&] {
        pass();
        benchmark::ClobberMemory();
      },
      bytes);
  state.counters["memcpys"] = memcpys;
  if (bound > 0) state.counters["of_bound"] = memcpys / bound;
}
