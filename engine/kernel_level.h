// Which instruction set the engine's batch kernels (assignment build, point mapping) run on:
// AVX2 where the processor has it, else the SSE2 every x86-64 has. Both give the same results,
// bit for bit; the choice only changes the speed.
#pragma once

// True when the kernels run their AVX2 forms.
bool Avx2KernelsActive();

// For tests: true makes every kernel run its SSE2 form even where AVX2 is there; false goes
// back to the processor's best. Not to be changed while a kernel runs.
void UseBaselineKernelsOnly(bool baselineOnly);
