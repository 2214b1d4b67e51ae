// SPDX-License-Identifier: GPL-3.0-or-later
// Micro-benchmarks of the search's inner operations (Google Benchmark).
//   build/bench_pxn [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alignment/matrix.h"
#include "parsimony/fitch_incremental.h"
#include "parsimony/fitch_reference.h"
#include "random/ranmar.h"
#include "search/schedule.h"
#include "tree/tree_array.h"
#include "tree/tree_stack.h"

namespace {

using Tree_ptr = std::unique_ptr<Branch, decltype(&std::free)>;

Tree_ptr new_tree(void) { return Tree_ptr(treealloc(brcnt(matrix->n), matrix->m), &std::free); }

// n objects and m columns of random single bases, so that (almost surely)
// every column is its own pattern; the encoded rows come with it.
struct Data {
    std::vector<std::vector<unsigned char>> rows;
    std::vector<unsigned char *> ptrs;
    std::vector<long> weights;

    // The matrix of n objects and m columns: set(o, k) gives each encoded
    // set, base(o, k) the character the matrix holds for it.
    template <class Set, class Base> void install(long n, long m, Set set, Base base)
    {
        matrix = static_cast<Dataptr>(std::calloc(1, sizeof(data)));
        matrix->n = n;
        matrix->m = m;
        matrix->row =
            static_cast<char **>(std::calloc(static_cast<std::size_t>(n + 1), sizeof(char *)));
        matrix->rowtitle =
            static_cast<char **>(std::calloc(static_cast<std::size_t>(n + 1), sizeof(char *)));
        rows.assign(n, std::vector<unsigned char>(m));
        for (long o = 0; o < n; o++) {
            matrix->row[o] = static_cast<char *>(std::calloc(static_cast<std::size_t>(m + 1), 1));
            matrix->rowtitle[o] = static_cast<char *>(std::calloc(32, 1));
            std::snprintf(matrix->rowtitle[o], 32, "S%-9ld", o);
            for (long k = 0; k < m; k++) {
                rows[o][k] = set(o, k);
                matrix->row[o][k] = base(rows[o][k]);
            }
        }
        for (auto &r : rows)
            ptrs.push_back(r.data());
        weights.assign(m, 1);
    }

    Data(long n, long m, unsigned seed)
    {
        std::mt19937 gen(seed);
        install(
            n, m, [&gen](long, long) { return static_cast<unsigned char>(1U << (gen() % 4)); },
            [](unsigned char set) { return "ACGT"[std::countr_zero(static_cast<unsigned>(set))]; });
    }
    // From rows of bases (gaps read as unknown), keeping the first m columns
    // that are not constant and not equal to an earlier kept column.
    Data(const std::vector<std::string> &bases, long m)
    {
        const long n = static_cast<long>(bases.size());
        // Gaps as unknown, as a run that reads them so.
        auto code = [](char c) { return base_code(c, PXN_FALSE); };
        std::vector<std::vector<unsigned char>> cols;
        for (std::size_t k = 0; k < bases[0].size() && static_cast<long>(cols.size()) < m; k++) {
            std::vector<unsigned char> col(n);
            unsigned char common = 31;
            for (long o = 0; o < n; o++)
                common &= col[o] = code(bases[o][k]);
            if (common != 0U || std::find(cols.begin(), cols.end(), col) != cols.end())
                continue;
            cols.push_back(col);
        }
        install(
            n, static_cast<long>(cols.size()), [&cols](long o, long k) { return cols[k][o]; },
            [](unsigned char) { return 'A'; });
    }
    ~Data()
    {
        for (long o = 0; o < matrix->n; o++) {
            std::free(matrix->row[o]);
            std::free(matrix->rowtitle[o]);
        }
        std::free(matrix->row);
        std::free(matrix->rowtitle);
        std::free(matrix);
        matrix = nullptr;
    }
};

constexpr long BIG_N = 500;
constexpr long BIG_M = 1000;

// --- Length after one rearrangement ---------------------------------------

// The alignment behind the "real" cases: 504 taxa, reduced to 1000 patterns.
std::string real_alignment(void)
{
    const char *env = std::getenv("PXN_BENCH_ALIGNMENT");
    return env != nullptr ? env : "../shared/data/tb504.phy";
}

// The data and tree of one case: random data (every column its own
// pattern) on a random tree, or the real alignment on a tree improved by a
// short greedy search, so that its sets look like those the search meets.
struct Case {
    std::unique_ptr<Data> d;
    Tree_ptr x{nullptr, &std::free};
    long n = 0, m = 0;
};

// False, and the benchmark skipped, where the real alignment cannot be read.
bool make_case(benchmark::State &state, Case &c, bool real)
{
    if (real) {
        std::FILE *fp = std::fopen(real_alignment().c_str(), "r");
        auto refuse = [&] {
            if (fp != nullptr)
                std::fclose(fp);
            state.SkipWithError("no alignment (PXN_BENCH_ALIGNMENT)");
            return false;
        };
        if (fp == nullptr)
            return refuse();
        long n = 0, m = 0;
        if (std::fscanf(fp, "%ld %ld", &n, &m) != 2)
            return refuse();
        std::vector<std::string> bases(n);
        for (long o = 0; o < n; o++) {
            if (std::fscanf(fp, " %*10c") != 0)
                return refuse();
            bases[o].resize(static_cast<std::size_t>(m));
            for (long k = 0; k < m; k++)
                bases[o][k] = static_cast<char>(std::fgetc(fp));
        }
        std::fclose(fp);
        c.d = std::make_unique<Data>(bases, BIG_M);
    } else {
        c.d = std::make_unique<Data>(BIG_N, BIG_M, 1);
    }
    c.n = matrix->n;
    c.m = matrix->m;
    c.x = new_tree();
    rinit(1);
    randtree(c.x.get(), matrix->n);
    ss_init(c.x.get(), c.d->ptrs.data(), brcnt(c.n), c.m);
    if (real) {
        Fitch *ev = fitch_new();
        long len = fitch_start(ev, c.x.get(), 0, c.m, c.n, c.d->weights.data());
        Link_log undo;
        for (int k = 0; k < 40000; k++) {
            long parents_par;
            if (k % 2 == 0) {
                fitch_mark(ev, c.x.get(), nni_in_place(c.x.get(), 0, &undo, brcnt(matrix->n)), 2);
            } else {
                fitch_mark(ev, c.x.get(),
                           spr_in_place(c.x.get(), 0, &undo, &parents_par, brcnt(matrix->n)), 2);
                fitch_mark(ev, c.x.get(), parents_par, 1);
            }
            const long l = fitch_length(ev, c.x.get(), 0);
            if (l <= len) {
                fitch_keep(ev);
                len = l;
            } else {
                links_restore(c.x.get(), &undo);
                fitch_undo(ev);
            }
        }
        fitch_free(ev);
    }
    return true;
}

// PXN_BENCH_KERNEL=0, 1 or 2 caps the length kernel at the portable one,
// AVX2 or AVX-512 (default: the widest the CPU has); fitch_start takes it.
void use_bench_kernel(void)
{
    const char *env = std::getenv("PXN_BENCH_KERNEL");
    const int k = env != nullptr ? std::atoi(env) : 2;
    isa_cap(k <= 0 ? Isa::GENERIC : k == 1 ? Isa::AVX2 : Isa::AVX512);
}

// The search's form: rearrange in place, recompute the changed paths, undo.
void length_after_in_place(benchmark::State &state, bool spr, bool real)
{
    Fitch *ev = fitch_new();
    use_bench_kernel();
    Case c;
    if (!make_case(state, c, real)) {
        fitch_free(ev);
        return;
    }
    Branch *x = c.x.get();
    const long root = 0;
    fitch_start(ev, x, root, c.m, c.n, c.d->weights.data());
    Link_log undo;
    const long before = fitch_recomputed(ev);
    for (auto _ : state) {
        if (spr) {
            long parents_par;
            const long v = spr_in_place(x, root, &undo, &parents_par, brcnt(matrix->n));
            fitch_mark(ev, x, v, 2);
            fitch_mark(ev, x, parents_par, 1);
        } else {
            fitch_mark(ev, x, nni_in_place(x, root, &undo, brcnt(matrix->n)), 2);
        }
        benchmark::DoNotOptimize(fitch_length(ev, x, root));
        links_restore(x, &undo);
        fitch_undo(ev);
    }
    state.counters["patterns"] = static_cast<double>(fitch_patterns(ev));
    state.counters["recomputed_per_op"] = benchmark::Counter(
        static_cast<double>(fitch_recomputed(ev) - before), benchmark::Counter::kAvgIterations);
    state.counters["kernel"] = static_cast<double>(fitch_kernel(ev));
    fitch_free(ev);
}

// The rearrangement alone, with its undo: subtracted from the above, it
// leaves the cost of the length.
void rearrangement_only(benchmark::State &state, bool spr, bool real)
{
    Case c;
    if (!make_case(state, c, real))
        return;
    Branch *x = c.x.get();
    Link_log undo;
    for (auto _ : state) {
        long parents_par;
        if (spr)
            benchmark::DoNotOptimize(spr_in_place(x, 0, &undo, &parents_par, brcnt(matrix->n)));
        else
            benchmark::DoNotOptimize(nni_in_place(x, 0, &undo, brcnt(matrix->n)));
        links_restore(x, &undo);
        benchmark::ClobberMemory();
    }
}

// The literal form: a full copy, then getplen over the dirty records.
void length_after_copying(benchmark::State &state, bool spr)
{
    Case c;
    make_case(state, c, false); // random data: always made
    Tree_ptr xdash = new_tree();
    Branch *x = c.x.get();
    const long root = 0;
    getplen(x, root, c.m, c.n, c.d->weights.data());
    for (auto _ : state) {
        if (spr)
            mutate_spr(xdash.get(), x, root, brcnt(matrix->n), matrix->m);
        else
            mutate_nni(xdash.get(), x, root, brcnt(matrix->n), matrix->m);
        benchmark::DoNotOptimize(getplen(xdash.get(), root, c.m, c.n, c.d->weights.data()));
    }
}

// The bound: for the same proposals, each marked record's two child sets
// read and its own set written once, at the full width of the vector unit,
// and the root's node read likewise; nothing else.
__attribute__((target("avx2"))) void stream_avx2(std::uint64_t *dst, const std::uint64_t *l,
                                                 const std::uint64_t *r, long words)
{
    for (long j = 0; j + 4 <= words; j += 4) {
        const __m256i v =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(l + j)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + j)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + j), v);
    }
}

__attribute__((target("avx512f"))) void stream_avx512(std::uint64_t *dst, const std::uint64_t *l,
                                                      const std::uint64_t *r, long words)
{
    long j = 0;
    for (; j + 8 <= words; j += 8)
        _mm512_storeu_si512(dst + j,
                            _mm512_and_si512(_mm512_loadu_si512(l + j), _mm512_loadu_si512(r + j)));
    if (j < words) // a record holds whole 256-site blocks: four words over
        stream_avx2(dst + j, l + j, r + j, words - j);
}

// The words of one record's sets, as the evaluator lays them out for c.
long record_words(Case &c)
{
    Fitch *ev = fitch_new();
    fitch_start(ev, c.x.get(), 0, c.m, c.n, c.d->weights.data());
    const long words = fitch_record_bytes(ev) / 8;
    fitch_free(ev);
    return words;
}

// The bounds' sets, nb records of words each, and their stream at the full
// width of the vector unit.
struct Bound_sets {
    Bound_sets(long nb, long words)
        : sets(static_cast<std::uint64_t *>(
              std::aligned_alloc(64, static_cast<std::size_t>(nb * words) * 8)))
    {
        std::memset(sets, 0x55, static_cast<std::size_t>(nb * words) * 8);
        __builtin_cpu_init();
        wide = __builtin_cpu_supports("avx512f");
        stream = wide ? stream_avx512 : stream_avx2;
    }
    ~Bound_sets() { std::free(sets); }
    Bound_sets(const Bound_sets &) = delete;
    Bound_sets &operator=(const Bound_sets &) = delete;
    std::uint64_t *sets;
    bool wide = false;
    void (*stream)(std::uint64_t *, const std::uint64_t *, const std::uint64_t *, long) = nullptr;
};

void stream_bound(benchmark::State &state, bool spr, bool real)
{
    Case c;
    if (!make_case(state, c, real))
        return;
    Branch *x = c.x.get();
    const long nb = brcnt(c.n);
    const long root = 0;
    const long words = record_words(c);

    // The marked records of 4096 proposals, as (record, left, right), each
    // once, and the root's node.
    struct Job {
        std::int32_t rec, left, right;
    };
    std::vector<std::vector<Job>> jobs;
    std::vector<int> seen(nb, -1);
    Link_log undo;
    for (int p = 0; p < 4096; p++) {
        std::vector<Job> js;
        long v, parents_par = root;
        if (spr)
            v = spr_in_place(x, root, &undo, &parents_par, brcnt(matrix->n));
        else
            v = nni_in_place(x, root, &undo, brcnt(matrix->n));
        for (long start : {v, parents_par})
            for (long b = start; x[b].parent != UNSET && seen[b] != p; b = x[b].parent) {
                seen[b] = p;
                js.push_back({static_cast<std::int32_t>(b), x[b].left, x[b].right});
            }
        js.push_back({static_cast<std::int32_t>(root), x[root].left, x[root].right});
        jobs.push_back(js);
        links_restore(x, &undo);
    }
    Bound_sets bs(nb, words);
    std::uint64_t *const sets = bs.sets;
    const auto stream_once = bs.stream;
    const bool wide = bs.wide;
    std::size_t p = 0;
    long records = 0;
    for (auto _ : state) {
        for (const Job &j : jobs[p])
            stream_once(sets + j.rec * words, sets + j.left * words, sets + j.right * words, words);
        records += static_cast<long>(jobs[p].size());
        p = (p + 1) % jobs.size();
        benchmark::ClobberMemory();
    }
    state.counters["records_per_op"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
    state.counters["bytes_per_record"] = static_cast<double>(words * 8);
    state.counters["vector_bits"] = wide ? 512 : 256;
}

// The bound with the walk: the same rearrangements as the search's form,
// each record from the changed ones up to the root found through the links
// as the walk finds it, and each such record's sets streamed as in the bound
// above; then the undo. Less the rearrangement alone, it is what a length
// costs that does nothing but walk and move the sets once.
void walk_bound(benchmark::State &state, bool spr, bool real)
{
    Case c;
    if (!make_case(state, c, real))
        return;
    Branch *x = c.x.get();
    const long nb = brcnt(c.n);
    const long root = 0;
    const long words = record_words(c);
    Bound_sets bs(nb, words);
    std::uint64_t *const sets = bs.sets;
    const auto stream_once = bs.stream;
    std::vector<std::uint32_t> seen(static_cast<std::size_t>(nb), 0);
    std::uint32_t epoch = 0;
    Link_log undo;
    long records = 0;
    for (auto _ : state) {
        epoch++;
        long v, parents_par = root;
        if (spr)
            v = spr_in_place(x, root, &undo, &parents_par, brcnt(matrix->n));
        else
            v = nni_in_place(x, root, &undo, brcnt(matrix->n));
        for (long start : {v, parents_par})
            for (long b = start; x[b].parent != UNSET && seen[b] != epoch; b = x[b].parent) {
                seen[b] = epoch;
                stream_once(sets + b * words, sets + x[b].left * words, sets + x[b].right * words,
                            words);
                records++;
            }
        stream_once(sets + root * words, sets + x[root].left * words, sets + x[root].right * words,
                    words);
        links_restore(x, &undo);
        benchmark::ClobberMemory();
    }
    state.counters["records_per_op"] = benchmark::Counter(
        static_cast<double>(records + state.iterations()), benchmark::Counter::kAvgIterations);
}

void BM_LengthAfterInterchange(benchmark::State &state)
{
    length_after_in_place(state, false, state.range(0));
}
void BM_LengthAfterSubtreeMove(benchmark::State &state)
{
    length_after_in_place(state, true, state.range(0));
}
void BM_InterchangeOnly(benchmark::State &state)
{
    rearrangement_only(state, false, state.range(0));
}
void BM_SubtreeMoveOnly(benchmark::State &state)
{
    rearrangement_only(state, true, state.range(0));
}
void BM_StreamBoundInterchange(benchmark::State &state)
{
    stream_bound(state, false, state.range(0));
}
void BM_StreamBoundSubtreeMove(benchmark::State &state)
{
    stream_bound(state, true, state.range(0));
}
void BM_WalkBoundInterchange(benchmark::State &state) { walk_bound(state, false, state.range(0)); }
void BM_WalkBoundSubtreeMove(benchmark::State &state) { walk_bound(state, true, state.range(0)); }
void BM_LengthAfterInterchangeLiteral(benchmark::State &state)
{
    length_after_copying(state, false);
}
void BM_LengthAfterSubtreeMoveLiteral(benchmark::State &state)
{
    length_after_copying(state, true);
}
// Argument: 0 random data, 1 the real alignment.
BENCHMARK(BM_LengthAfterInterchange)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_InterchangeOnly)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_StreamBoundInterchange)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_LengthAfterSubtreeMove)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_SubtreeMoveOnly)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_StreamBoundSubtreeMove)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_WalkBoundInterchange)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_WalkBoundSubtreeMove)->ArgName("real")->Arg(0)->Arg(1);
BENCHMARK(BM_LengthAfterInterchangeLiteral);
BENCHMARK(BM_LengthAfterSubtreeMoveLiteral);

// --- The proposal copy ----------------------------------------------------

// Literal: the whole tree with its state sets, once per proposal.
void BM_ProposalCopyLiteral(benchmark::State &state)
{
    Data d(BIG_N, BIG_M, 1);
    Tree_ptr x = new_tree(), xdash = new_tree();
    rinit(1);
    randtree(x.get(), matrix->n);
    ss_init(x.get(), d.ptrs.data(), brcnt(BIG_N), BIG_M);
    for (auto _ : state) {
        treecopy(xdash.get(), x.get(), brcnt(matrix->n), matrix->m);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * brcnt(BIG_N) *
                            (BIG_M + static_cast<long>(sizeof(Branch))));
}
BENCHMARK(BM_ProposalCopyLiteral);

// In place: what replaces the copy, the log of the rewired records and, for a
// rejected proposal, putting them back.
void BM_ProposalLogAndRestore(benchmark::State &state)
{
    Data d(BIG_N, BIG_M, 1);
    Tree_ptr x = new_tree();
    rinit(1);
    randtree(x.get(), matrix->n);
    Link_log undo;
    long k = 0;
    for (auto _ : state) {
        long parents_par;
        if (k++ % 2 == 0)
            nni_in_place(x.get(), 0, &undo, brcnt(matrix->n));
        else
            spr_in_place(x.get(), 0, &undo, &parents_par, brcnt(matrix->n));
        links_restore(x.get(), &undo);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProposalLogAndRestore);

// --- treestack_push -------------------------------------------------------

// A push of a tree that is not on a stack of range(0) trees (100 objects),
// through the public interface; the pop that takes it off again is not timed.
void BM_TreestackPushNew(benchmark::State &state)
{
    const long ntrees = state.range(0);
    Data d(100, 20, 2);
    const long nb = brcnt(100);
    rinit(2);
    Treestack st = treestack_new(100, 20);
    Tree_ptr t = new_tree();
    while (st.next < ntrees) {
        randtree(t.get(), matrix->n);
        ss_init(t.get(), d.ptrs.data(), nb, 20);
        treestack_push(&st, t.get(), 0);
    }
    std::vector<Tree_ptr> fresh;
    for (int i = 0; i < 256; i++) {
        fresh.push_back(new_tree());
        randtree(fresh.back().get(), matrix->n);
        ss_init(fresh.back().get(), d.ptrs.data(), nb, 20);
    }
    Tree_ptr scratch = new_tree();
    long root;
    std::size_t i = 0;
    for (auto _ : state) {
        if (treestack_push(&st, fresh[i].get(), 0) != 1)
            state.SkipWithError("a fresh tree was refused");
        state.PauseTiming();
        treestack_pop(scratch.get(), &root, &st, d.ptrs.data());
        i = (i + 1) % fresh.size();
        state.ResumeTiming();
    }
    treestack_free(&st);
}
// 9999 rather than 10000: a stack of MAX_TREES trees refuses every push.
BENCHMARK(BM_TreestackPushNew)->Arg(10)->Arg(1000)->Arg(9999);

// --- self_configure -------------------------------------------------------

void BM_SelfConfigure(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(self_configure(state.range(0)));
}
BENCHMARK(BM_SelfConfigure)->Arg(30000)->Arg(500000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
