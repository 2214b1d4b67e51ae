// SPDX-License-Identifier: GPL-3.0-or-later
// The finish's AVX-512 kernels, compiled for AVX-512 F, VL and VPOPCNTDQ and
// run only where the CPU has them: the AVX2 kernels' code, whose counts then
// take one instruction a vector and whose joins fold into three-input logic.
#include "parsimony/kernels/edges.h"

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512VPOPCNTDQ__)
#include "parsimony/kernels/edges_simd.h"

Edge_kernels edge_kernels_avx512(long planes)
{
    return planes == 4 ? kernels_of<4>() : kernels_of<5>();
}
#else
Edge_kernels edge_kernels_avx512(long planes) { return edge_kernels_avx2(planes); }
#endif
