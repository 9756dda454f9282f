// Internal to trevix_ipp: how the hot loops are compiled, and the one run-time CPU check. Every
// vector kernel of the receiver lives in this library and is built by one of the two forms
// below; the stages above it (dsp/, engine/, display/) call the kernels by name.
#pragma once

// TVIPP_KERNEL: each function so marked is built twice, for the x86-64 baseline (SSE2) and for
// x86-64-v3 (AVX2 + FMA); the loader picks the second on CPUs that have it. Elsewhere the plain
// build runs. Defining TVIPP_KERNEL as empty on the command line builds the baseline code alone.
// ThreadSanitizer builds have no clones: the loader runs the clone resolvers while relocating the
// library, before the sanitizer's runtime is up, and the instrumented resolvers crash there.
// GCC contracts a * b + c into an FMA in the x86-64-v3 build, so the two builds may differ in the
// last bit of a sum; one machine always runs one build.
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

// TVIPP_AVX2: a kernel written out for AVX2 + FMA (intrinsics, or 256-bit vectors where the
// baseline build takes 128-bit ones), beside its portable form; the caller picks it when
// CpuHasAvx2Fma(). A plain check rather than loader-resolved clones, so that these run under
// ThreadSanitizer too. Defined where GCC (or clang) builds for x86-64 (TVIPP_HAS_AVX2 then 1).
#if defined(__x86_64__) && defined(__GNUC__)
#define TVIPP_HAS_AVX2 1
#define TVIPP_AVX2 __attribute__((target("avx2,fma")))
namespace tvipp {
// Whether this CPU runs AVX2 and FMA; asked once.
inline bool CpuHasAvx2Fma() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
}  // namespace tvipp
#else
#define TVIPP_HAS_AVX2 0
#endif

// For small helpers that must be inlined into each build of their caller.
#define TVIPP_INLINE inline __attribute__((always_inline))
