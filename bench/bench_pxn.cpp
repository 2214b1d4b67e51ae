// Micro-benchmarks of the search's inner operations (Google Benchmark).
//   build/bench_pxn [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fitch.h"
#include "myuni.h"
#include "parsim.h"
#include "selfconf.h"
#include "treestack.h"
#include "trops.h"

// The objects main.cpp owns.
Dataptr matrix = nullptr;
Treestack bstack_overall{};

namespace {

using Tree_ptr = std::unique_ptr<Branch, decltype(&std::free)>;

Tree_ptr new_tree(void) { return Tree_ptr(treealloc(brcnt(matrix->n), matrix->m), &std::free); }

// n objects and m columns of random single bases, so that (almost surely)
// every column is its own pattern; the encoded rows come with it.
struct Data {
    std::vector<std::vector<unsigned char>> rows;
    std::vector<unsigned char *> ptrs;
    std::vector<long> weights;

    Data(long n, long m, unsigned seed)
    {
        std::mt19937 gen(seed);
        matrix = static_cast<Dataptr>(std::calloc(1, sizeof(data)));
        matrix->n = n;
        matrix->m = m;
        matrix->row = static_cast<char **>(std::calloc(static_cast<std::size_t>(n + 1), sizeof(char *)));
        matrix->rowtitle =
            static_cast<char **>(std::calloc(static_cast<std::size_t>(n + 1), sizeof(char *)));
        rows.assign(n, std::vector<unsigned char>(m));
        for (long o = 0; o < n; o++) {
            matrix->row[o] = static_cast<char *>(std::calloc(static_cast<std::size_t>(m + 1), 1));
            matrix->rowtitle[o] = static_cast<char *>(std::calloc(11, 1));
            std::snprintf(matrix->rowtitle[o], 11, "S%-9ld", o);
            for (long k = 0; k < m; k++) {
                rows[o][k] = static_cast<unsigned char>(1U << (gen() % 4));
                matrix->row[o][k] = "ACGT"[std::countr_zero(static_cast<unsigned>(rows[o][k]))];
            }
        }
        for (auto &r : rows)
            ptrs.push_back(r.data());
        weights.assign(m, 1);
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

// Records on the path from node up to the root, the root left out.
long path_records(const Branch *t, long node)
{
    long cnt = 0;
    for (; t[node].parent != UNSET; node = t[node].parent)
        cnt++;
    return cnt;
}

// --- Length after one rearrangement ---------------------------------------

// The search's form: rearrange in place, recompute the changed paths, undo.
void length_after_in_place(benchmark::State &state, bool spr)
{
    Data d(BIG_N, BIG_M, 1);
    Tree_ptr x = new_tree();
    rinit(1);
    randtree(x.get());
    ss_init(x.get(), d.ptrs.data(), brcnt(BIG_N), BIG_M);
    const long root = 0;
    fitch_start(x.get(), root, BIG_M, BIG_N, d.weights.data());
    Link_log undo;
    long records = 0;
    for (auto _ : state) {
        if (spr) {
            long parents_par;
            const long v = spr_in_place(x.get(), root, &undo, &parents_par);
            fitch_mark(x.get(), v, 2);
            fitch_mark(x.get(), parents_par, 1);
            records += path_records(x.get(), v) + path_records(x.get(), parents_par);
        } else {
            const long v = nni_in_place(x.get(), root, &undo);
            fitch_mark(x.get(), v, 2);
            records += path_records(x.get(), v);
        }
        benchmark::DoNotOptimize(fitch_length(x.get(), root));
        links_restore(x.get(), &undo);
        fitch_undo();
    }
    state.counters["patterns"] = static_cast<double>(fitch_patterns());
    state.counters["dirty_per_op"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
    state.counters["vector_kernel"] = fitch_vector_kernel();
    fitch_end();
}

// The literal form: a full copy, then getplen over the dirty records.
void length_after_copying(benchmark::State &state, bool spr)
{
    Data d(BIG_N, BIG_M, 1);
    Tree_ptr x = new_tree(), xdash = new_tree();
    rinit(1);
    randtree(x.get());
    ss_init(x.get(), d.ptrs.data(), brcnt(BIG_N), BIG_M);
    const long root = 0;
    getplen(x.get(), root, BIG_M, BIG_N, d.weights.data());
    for (auto _ : state) {
        if (spr)
            mutate_spr(xdash.get(), x.get(), root);
        else
            mutate_nni(xdash.get(), x.get(), root);
        benchmark::DoNotOptimize(getplen(xdash.get(), root, BIG_M, BIG_N, d.weights.data()));
    }
}

void BM_LengthAfterInterchange(benchmark::State &state) { length_after_in_place(state, false); }
void BM_LengthAfterSubtreeMove(benchmark::State &state) { length_after_in_place(state, true); }
void BM_LengthAfterInterchangeLiteral(benchmark::State &state) { length_after_copying(state, false); }
void BM_LengthAfterSubtreeMoveLiteral(benchmark::State &state) { length_after_copying(state, true); }
BENCHMARK(BM_LengthAfterInterchange);
BENCHMARK(BM_LengthAfterSubtreeMove);
BENCHMARK(BM_LengthAfterInterchangeLiteral);
BENCHMARK(BM_LengthAfterSubtreeMoveLiteral);

// The bound: for the same proposals, each recomputed record's two child sets
// read and its own set written once, at full vector width, and the root's
// node read likewise; nothing else.
__attribute__((target("avx2"))) void stream_once(std::uint64_t *dst, const std::uint64_t *l,
                                                 const std::uint64_t *r, long words)
{
    for (long j = 0; j < words; j++)
        dst[j] = l[j] & r[j];
}

void stream_bound(benchmark::State &state, bool spr)
{
    Data d(BIG_N, BIG_M, 1);
    const long nb = brcnt(BIG_N);
    Tree_ptr x = new_tree();
    rinit(1);
    randtree(x.get());
    ss_init(x.get(), d.ptrs.data(), nb, BIG_M);
    const long root = 0;
    fitch_start(x.get(), root, BIG_M, BIG_N, d.weights.data());
    const long words = fitch_record_bytes() / 8;
    fitch_end();

    // The recomputed records of 4096 proposals, as (record, left, right).
    struct Job {
        std::int32_t rec, left, right;
    };
    std::vector<std::vector<Job>> jobs;
    Link_log undo;
    for (int p = 0; p < 4096; p++) {
        std::vector<Job> js;
        long v, parents_par = root;
        if (spr)
            v = spr_in_place(x.get(), root, &undo, &parents_par);
        else
            v = nni_in_place(x.get(), root, &undo);
        for (long start : {parents_par, v})
            for (long b = start; x.get()[b].parent != UNSET; b = x.get()[b].parent)
                js.push_back({static_cast<std::int32_t>(b), x.get()[b].left, x.get()[b].right});
        js.push_back({static_cast<std::int32_t>(root), x.get()[root].left, x.get()[root].right});
        jobs.push_back(js);
        links_restore(x.get(), &undo);
    }
    std::uint64_t *sets = static_cast<std::uint64_t *>(
        std::aligned_alloc(32, static_cast<std::size_t>(nb * words) * 8));
    std::memset(sets, 0x55, static_cast<std::size_t>(nb * words) * 8);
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
    std::free(sets);
}

void BM_StreamBoundInterchange(benchmark::State &state) { stream_bound(state, false); }
void BM_StreamBoundSubtreeMove(benchmark::State &state) { stream_bound(state, true); }
BENCHMARK(BM_StreamBoundInterchange);
BENCHMARK(BM_StreamBoundSubtreeMove);

// --- The proposal copy ----------------------------------------------------

// Literal: the whole tree with its state sets, once per proposal.
void BM_ProposalCopyLiteral(benchmark::State &state)
{
    Data d(BIG_N, BIG_M, 1);
    Tree_ptr x = new_tree(), xdash = new_tree();
    rinit(1);
    randtree(x.get());
    ss_init(x.get(), d.ptrs.data(), brcnt(BIG_N), BIG_M);
    for (auto _ : state) {
        treecopy(xdash.get(), x.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * brcnt(BIG_N) * (BIG_M + static_cast<long>(sizeof(Branch))));
}
BENCHMARK(BM_ProposalCopyLiteral);

// In place: what replaces the copy, the log of the rewired records and, for a
// rejected proposal, putting them back.
void BM_ProposalLogAndRestore(benchmark::State &state)
{
    Data d(BIG_N, BIG_M, 1);
    Tree_ptr x = new_tree();
    rinit(1);
    randtree(x.get());
    Link_log undo;
    long k = 0;
    for (auto _ : state) {
        long parents_par;
        if (k++ % 2 == 0)
            nni_in_place(x.get(), 0, &undo);
        else
            spr_in_place(x.get(), 0, &undo, &parents_par);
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
    Treestack st = treestack_new();
    Tree_ptr t = new_tree();
    while (st.next < ntrees) {
        randtree(t.get());
        ss_init(t.get(), d.ptrs.data(), nb, 20);
        treestack_push(&st, t.get(), 0);
    }
    std::vector<Tree_ptr> fresh;
    for (int i = 0; i < 256; i++) {
        fresh.push_back(new_tree());
        randtree(fresh.back().get());
        ss_init(fresh.back().get(), d.ptrs.data(), nb, 20);
    }
    Tree_ptr scratch = new_tree();
    long root;
    std::size_t i = 0;
    for (auto _ : state) {
        if (treestack_push(&st, fresh[i].get(), 0) != 1)
            state.SkipWithError("a fresh tree was refused");
        state.PauseTiming();
        treestack_pop(scratch.get(), &root, &st);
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
