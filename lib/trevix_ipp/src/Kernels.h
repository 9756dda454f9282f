// Internal to trevix_ipp: how the hot loops are compiled.
#pragma once

// Each function so marked is built twice, for the x86-64 baseline (SSE2) and for x86-64-v3
// (AVX2 + FMA); the loader picks the second on CPUs that have it. Elsewhere the plain build
// runs. Defining TVIPP_KERNEL as empty on the command line builds the baseline code alone.
// ThreadSanitizer builds have no clones: the loader runs the clone resolvers while relocating the
// library, before the sanitizer's runtime is up, and the instrumented resolvers crash there.
#ifndef TVIPP_KERNEL
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TVIPP_KERNEL __attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
#endif
#endif
#ifndef TVIPP_KERNEL
#define TVIPP_KERNEL
#endif

// For small helpers that must be inlined into each clone of their caller.
#define TVIPP_INLINE inline __attribute__((always_inline))
