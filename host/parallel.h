// A small persistent pool of worker threads for splitting point work over the machine's cores.
#pragma once

#include <functional>

// Runs body over [0, count) split into contiguous, disjoint ranges [begin, end), each of at least
// minPerTask items (but for the remainder split), using up to WorkerThreads() threads and at
// most kRangesPerThread ranges for each; a thread takes the next range when it is free. The
// calling thread takes part and returns once every range is done. When only one range results,
// body runs once on the calling thread over the whole span. Calls may nest and may come from
// several threads at once. An exception thrown by body is rethrown here after all ranges end.
// Enough ranges that threads starting late cost little, few enough that each range still
// streams its memory in one long run.
inline constexpr int kRangesPerThread = 4;
void ParallelFor(int count, int minPerTask, const std::function<void(int begin, int end)>& body);

// The number of threads ParallelFor uses, the caller included. The default is the environment
// variable SARKEL_THREADS when it holds a positive number, else the number of processors the
// process may run on. n <= 0 restores the default. Changing it waits for the current workers to
// finish their ranges.
void SetWorkerThreads(int n);
int WorkerThreads();
