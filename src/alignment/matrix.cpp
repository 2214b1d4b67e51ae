// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/matrix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "literal_forms.h"
#include "random/draws.h"
#include "support/fatal.h"
#include "support/memory.h"

// Column marks of matchange; static so that they stay reachable if it ends
// the program.
static Pxn_bool *togo = nullptr;
// One flag per column, PXN_TRUE while every row compared so far agrees with row 0.
static Pxn_bool *scratch = nullptr;

// The distinct characters of one column; each getstatev call overwrites it.
static char statev[6];

// 0 marks a character that is not a base; PXN_ASSERT(sset != 0U) catches it.
// The gap is set per call, by the fifth-state answer.
constexpr auto code_table = [] {
    // Each base has one bit, and an ambiguity code is the union of its bases: R is A or G, so 1 |
    // 4 = 5. '?' is 31, the 15 of N plus the 16 that O has alone.
    std::array<unsigned char, 256> t{};
    t['A'] = 1, t['C'] = 2, t['G'] = 4, t['T'] = t['U'] = 8;
    t['R'] = 5, t['Y'] = 10, t['M'] = 3, t['K'] = 12, t['S'] = 6, t['W'] = 9;
    t['B'] = 14, t['D'] = 13, t['H'] = 11, t['V'] = 7;
    t['N'] = t['X'] = 15, t['?'] = 31, t['O'] = 16;
    return t;
}();

// The pointer arrays get n + 1 entries, all null, so each list ends in a null. m and n stay 0
// until the caller sets them, and rowfree depends on n to find the rows.
Dataptr matalloc(const long n)
{
    Dataptr mat = static_cast<Dataptr>(alloc(sizeof(data), "matrix structure"));
    const std::size_t entries = static_cast<std::size_t>(n + 1);
    mat->rowtitle =
        static_cast<char **>(alloc(entries * sizeof(char *), "pointers to row title strings"));
    mat->row = static_cast<char **>(alloc(entries * sizeof(char *), "pointers to row strings"));
    for (long i = 0; i <= n; i++) {
        mat->rowtitle[i] = nullptr;
        mat->row[i] = nullptr;
    }
    mat->m = 0;
    mat->n = 0;
    return mat;
}

// Frees the sequences but not the titles or the structure. The null left in row makes a second
// call do nothing.
void rowfree(Dataptr matrix)
{
    if (matrix->row == nullptr)
        return;
    for (long i = 0; i < matrix->n; i++)
        std::free(matrix->row[i]);
    std::free(matrix->row);
    matrix->row = nullptr;
}

// Compared as stored characters: "N" and "-" are characters like any other.
static void constchar(const Dataptr matrix, Pxn_bool *const togo, Pxn_bool *scratch)
{
    const long m = matrix->m;
    // Columns start as constant and lose the mark at the first row that differs from row 0. With a
    // single row nothing is compared, so every column counts as constant.
    for (long k = 0; k < m; k++)
        scratch[k] = PXN_TRUE;
    const char *const first = matrix->row[0];
    for (long i = 1; i < matrix->n; i++) {
        const char *const row = matrix->row[i];
        for (long k = 0; k < m; k++)
            if (row[k] != first[k])
                scratch[k] = PXN_FALSE;
    }
    // Marks are only added here, so those already in togo survive.
    for (long k = 0; k < m; k++)
        if (scratch[k] == PXN_TRUE)
            togo[k] = PXN_TRUE;
}

// Removes the marked columns and returns how many went. Kept columns close up in their old order:
// marks 0, 1, 0 on "ACG" leave "AG". If nothing is marked, the matrix keeps its old arrays.
static long cutcols(Dataptr matrix, const Pxn_bool *const tocut)
{
    const long m = matrix->m;
    const long n = matrix->n;
    long newm = 0;
    for (long k = 0; k < m; k++)
        if (tocut[k] == PXN_FALSE)
            newm++;
    if (newm == m)
        return 0;

    char **newrow = static_cast<char **>(
        alloc(static_cast<std::size_t>(n + 1) * sizeof(char *), "pointers to new row strings"));
    for (long i = 0; i < n; i++)
        newrow[i] = salloc(newm, "new row strings");
    newrow[n] = nullptr;
    long newk = 0;
    for (long k = 0; k < m; k++) {
        if (tocut[k] != PXN_FALSE)
            continue;
        for (long i = 0; i < n; i++)
            newrow[i][newk] = matrix->row[i][k];
        newk++;
    }
    PXN_ASSERT(newk == newm);
    for (long i = 0; i < n; i++)
        newrow[i][newk] = '\0';
    // The old rows can go only now that their characters are copied, and before matrix->row is
    // overwritten, since rowfree reaches them through that pointer.
    rowfree(matrix);
    matrix->m = newm;
    matrix->row = newrow;
    return m - newm;
}

// Shortens the matrix in place, so a caller that needs the original column count must save m
// beforehand.
void matchange(Dataptr matrix)
{
    const std::size_t bytes = static_cast<std::size_t>(matrix->m) * sizeof(Pxn_bool);
    togo = static_cast<Pxn_bool *>(alloc(bytes, "'togo' array"));
    scratch = static_cast<Pxn_bool *>(alloc(bytes, "matchange() scratch"));
    for (long k = 0; k < matrix->m; k++)
        togo[k] = PXN_FALSE;
    constchar(matrix, togo, scratch);
    cutcols(matrix, togo);
    if (matrix->m < MIN_M)
        crash("after constant columns are ignored, data matrix has\n%ld columns, which is less "
              "than PXN's lower limit of\n%ld columns.\n",
              matrix->m, MIN_M);
    std::free(togo);
    std::free(scratch);
    togo = nullptr;
    scratch = nullptr;
}

// Null once the column holds more than 5 distinct characters.
static char *getstatev(const Dataptr matrix, const long k)
{
    int statec = 0;
    statev[0] = '\0';
    for (long i = 0; i < matrix->n; i++) {
        const char ch = matrix->row[i][k];
        bool seen = false;
        for (int s = 0; s < statec && !seen; s++)
            seen = statev[s] == ch;
        if (seen)
            continue;
        // statev has room for five characters and the terminator, so a sixth must stop the scan
        // before it is stored.
        if (statec == 5)
            return nullptr; // a sixth
        statev[statec++] = ch;
        statev[statec] = '\0';
    }
    return statev;
}

// A column with s distinct characters needs at least s - 1 changes, so "AACC-" adds 2. A null from
// getstatev means six or more, which adds a flat 5.
static long getminlen_by_column(const Dataptr matrix)
{
    long minlen = 0;
    for (long k = 0; k < matrix->m; k++) {
        const char *const states = getstatev(matrix, k);
        if (states == nullptr) {
            minlen += 5;
        } else {
            long count = 0;
            while (states[count] != '\0')
                count++;
            minlen += count - 1;
        }
    }
    return minlen;
}

// The same count row by row, in the order the matrix is stored, eight rows
// at a time: each column's distinct characters are bits of a mask. Every
// character the reader lets through has a bit of its own; any other sets the
// last bit, and the count is then made column by column.
static long getminlen_by_rows(const Dataptr matrix)
{
    // The known characters take bits 0 to 19, so bit 63 cannot collide with them.
    constexpr std::uint64_t OTHER = std::uint64_t{1} << 63;
    std::array<std::uint64_t, 256> bit_of;
    bit_of.fill(OTHER);
    const char *const known = "ACGTURYMKSWBDHVNX?O-";
    for (int b = 0; known[b] != '\0'; b++)
        bit_of[static_cast<unsigned char>(known[b])] = std::uint64_t{1} << b;
    std::uint64_t *seen = static_cast<std::uint64_t *>(
        alloc(static_cast<std::size_t>(matrix->m) * sizeof(std::uint64_t), "column states"));
    std::fill(seen, seen + matrix->m, std::uint64_t{0});
    constexpr long ROWS = 8;
    long i = 0;
    for (; i + ROWS <= matrix->n; i += ROWS) {
        const unsigned char *r[ROWS];
        for (long j = 0; j < ROWS; j++)
            r[j] = reinterpret_cast<const unsigned char *>(matrix->row[i + j]);
        // The eight rows are merged in a local first, so seen[k] is updated once per block.
        for (long k = 0; k < matrix->m; k++) {
            std::uint64_t b = 0;
            for (long j = 0; j < ROWS; j++)
                b |= bit_of[r[j][k]];
            seen[k] |= b;
        }
    }
    // Takes the rows left over from the blocks of eight: with 19 rows, the last three.
    for (; i < matrix->n; i++) {
        const unsigned char *const row = reinterpret_cast<const unsigned char *>(matrix->row[i]);
        for (long k = 0; k < matrix->m; k++)
            seen[k] |= bit_of[row[k]];
    }
    std::uint64_t any_other = 0;
    for (long k = 0; k < matrix->m; k++)
        any_other |= seen[k] & OTHER;
    // Different unknown characters share one bit and would be counted as one, so a single such
    // character anywhere discards the masks.
    if (any_other != 0U) {
        std::free(seen);
        return getminlen_by_column(matrix);
    }
    long minlen = 0;
    // Three bits set add 2; seven are capped at 6 and add 5, matching the count by column.
    for (long k = 0; k < matrix->m; k++)
        minlen += std::min(std::popcount(seen[k]), 6) - 1; // more than 5 count as 5
    std::free(seen);
    return minlen;
}

long getminlen(const Dataptr matrix)
{
    return LITERAL_FORMS ? getminlen_by_column(matrix) : getminlen_by_rows(matrix);
}

// A gap is either a state of its own, 16, or fully unknown, 31, the same set as '?'. Characters
// without a table entry, lower case included, give 0.
unsigned char base_code(char base, Pxn_bool fifthstate)
{
    if (base == '-')
        return fifthstate == PXN_TRUE ? 16 : 31;
    return code_table[static_cast<unsigned char>(base)];
}

// The caller provides mat->n output rows of at least mat->m bytes each. The gap's code goes into a
// local copy of the table, so the inner loop needs no test for it.
void dna_makebin(const Dataptr mat, Pxn_bool fifthstate, unsigned char **enc_mat)
{
    std::array<unsigned char, 256> table = code_table;
    table['-'] = base_code('-', fifthstate);
    for (long i = 0; i < mat->n; i++) {
        const unsigned char *const row = reinterpret_cast<const unsigned char *>(mat->row[i]);
        unsigned char *const out = enc_mat[i];
        for (long j = 0; j < mat->m; j++) {
            const unsigned sset = table[row[j]];
            PXN_ASSERT(sset != 0U);
            out[j] = static_cast<unsigned char>(sset);
        }
    }
}

// With m = 3 and extras = 2 there are five draws; sites 0 to 2 gain weight and higher ones are
// dropped, so the weights may sum to less than 5.
void get_bootstrap_weights(long *weight_arr, long m, long extras)
{
    for (long k = 0; k < m; k++)
        weight_arr[k] = 0;
    const long samples = m + extras;
    // Draws past m stand for the removed constant columns: they count for
    // nothing, but each still takes its number from the stream.
    for (long s = 0; s < samples; s++) {
        const long site = randpint(samples - 1);
        if (site < m)
            weight_arr[site]++;
    }
}

// Resetting the structure makes a repeated call harmless, as the loop tests row before using it.
void free_encoded_rows(Encoded_rows *rows)
{
    for (long i = 0; rows->row != nullptr && i < rows->n; i++)
        std::free(rows->row[i]);
    std::free(rows->row);
    *rows = Encoded_rows{nullptr, 0, 0};
}

// The result shares no storage with mat and is released with free_encoded_rows. Columns cut from
// mat later don't reach it, so matchange has to come first if constant columns are to be left out.
Encoded_rows encode_rows(const Dataptr mat, Pxn_bool fifthstate)
{
    unsigned char **row = static_cast<unsigned char **>(
        alloc(static_cast<std::size_t>(mat->n) * sizeof(unsigned char *), "state sets"));
    for (long i = 0; i < mat->n; i++)
        row[i] = static_cast<unsigned char *>(alloc(mat->m, "state sets"));
    dna_makebin(mat, fifthstate, row);
    return Encoded_rows{row, mat->n, mat->m};
}
