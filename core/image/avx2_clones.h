// ZEREL_AVX2_CLONES before a function builds it twice on x86-64, for
// processors with AVX2 and without, and the loader picks one (through an ELF
// indirect function): loops the compiler vectorises get the wider lanes and
// single-instruction absolute values, minimums and blends where they exist.
#pragma once

#if defined(__x86_64__) && defined(__ELF__)
#define ZEREL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZEREL_AVX2_CLONES
#endif
