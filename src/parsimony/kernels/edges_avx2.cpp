// SPDX-License-Identifier: GPL-3.0-or-later
// The finish's AVX2 kernels, compiled for AVX2 and POPCNT and run only where
// the CPU has them.
#include "parsimony/kernels/edges.h"

#if defined(__AVX2__) && defined(__POPCNT__)
#include "parsimony/kernels/edges_simd.h"

Edge_kernels edge_kernels_avx2(long planes)
{
    return planes == 4 ? kernels_of<4>() : kernels_of<5>();
}
#else
Edge_kernels edge_kernels_avx2(long planes) { return edge_kernels_generic(planes); }
#endif
