// SPDX-License-Identifier: GPL-3.0-or-later
// The finish's portable kernels, and the choice among the copies.
#include "parsimony/cpu.h"
#include "parsimony/kernels/edges_internal.h"

namespace {

template <long P>
long dirty_kernel(long W, const std::int32_t *dirty, long nd, const Word *up, const Word *other,
                  const Word *child, const Word *whole, Word *side, Word *e, std::int32_t *still)
{
    return dirty_body<P>(W, dirty, nd, up, other, child, whole, side, e, still);
}

template <long P>
long scan_kernel(long W, const long *weight, const Word *a, const Edge_set *b, long from, long to,
                 long limit, long *cost)
{
    return scan_body<P>(W, weight, a, b, from, to, limit, cost);
}

template <long P> Edge_kernels kernels_of()
{
    // The fields are filled by position, so this order must match Edge_kernels. The last two take
    // no P: subtree sets are joined over all PLANES planes whatever the layout.
    return {edge_kernel<P>, dirty_kernel<P>, scan_kernel<P>, combine_kernel, join_cost_kernel};
}

} // namespace

Edge_kernels edge_kernels_generic(long planes)
{
    // Any count other than 4 gets the five-plane kernels.
    return planes == 4 ? kernels_of<4>() : kernels_of<5>();
}

Edge_kernels edge_kernels(long planes)
{
    // Relies on Isa's values rising with vector width. A copy the build lacks passes the request
    // down, AVX-512 to AVX2 to generic.
    if (isa_allowed() >= Isa::AVX512)
        return edge_kernels_avx512(planes);
    return isa_allowed() >= Isa::AVX2 ? edge_kernels_avx2(planes) : edge_kernels_generic(planes);
}
