// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "alignment/matrix.h"
#include "random/draws.h"
#include "random/ranmar.h"
#include "support.h"

namespace {

static std::vector<std::string> rows_of(const Dataptr mat)
{
    std::vector<std::string> rows;
    for (long i = 0; i < mat->n; i++)
        rows.emplace_back(mat->row[i]);
    return rows;
}

// Bootstrap weights draw from the stream: seeded, so order never matters.
class Matrix : public testing::Test {
  protected:
    void SetUp() override { rinit(4711); }
};

TEST_F(Matrix, MatallocGivesAnEmptyRecordAndRowfreeLeavesTheTitles)
{
    Dataptr mat = matalloc(3);
    EXPECT_EQ(mat->m, 0);
    EXPECT_EQ(mat->n, 0);
    for (long i = 0; i <= 3; i++) {
        EXPECT_EQ(mat->row[i], nullptr);
        EXPECT_EQ(mat->rowtitle[i], nullptr);
    }
    rowfree(mat);
    EXPECT_EQ(mat->row, nullptr);
    rowfree(mat); // a second call finds nothing to release
    EXPECT_EQ(mat->row, nullptr);
    std::free(mat->rowtitle);
    std::free(mat);
}

TEST_F(Matrix, MatchangeRemovesExactlyTheColumnsOfOneCharacterInOrder)
{
    struct Case {
        const char *label;
        std::vector<std::string> rows, want;
    };
    // Columns are compared as characters: no code means anything here.
    const Case cases[] = {
        {"one N among A stays; all N, all -, all ? go",
         {"AANA-?C", "AANA-?G", "AANA-?C", "AANN-?G", "NANA-?T"},
         {"AAC", "AAG", "AAC", "ANG", "NAT"}},
        {"a column differing only in the first, the second or the last row stays",
         {"GTTA", "CCTA", "CTTA", "CTTA", "CTTC"},
         {"GTA", "CCA", "CTA", "CTA", "CTC"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        use_matrix(c.rows);
        testing::internal::CaptureStdout();
        matchange(matrix);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(rows_of(matrix), c.want);
        EXPECT_EQ(matrix->m, static_cast<long>(c.want[0].size()));
        EXPECT_EQ(matrix->row[matrix->n], nullptr);
        drop_matrix();
    }
}

TEST_F(Matrix, MatchangeWithoutConstantColumnsKeepsTheRowsThemselves)
{
    use_matrix({"AC", "CA", "AC", "CA", "GG"});
    char **const before = matrix->row;
    char *const first = matrix->row[0];
    testing::internal::CaptureStdout();
    matchange(matrix);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(matrix->row, before);
    EXPECT_EQ(matrix->row[0], first);
    EXPECT_EQ(matrix->m, 2);
    drop_matrix();
}

TEST_F(Matrix, GetminlenCountsDistinctCharactersLessOnePerColumnAtMostFive)
{
    struct Case {
        const char *label;
        std::vector<std::string> rows; // one column each
        long want;
    };
    const Case cases[] = {
        {"A A C ?", {"A", "A", "C", "?"}, 2},
        {"constant", {"N", "N", "N", "N", "N"}, 0},
        {"five distinct", {"A", "C", "G", "T", "-", "A"}, 4},
        {"six distinct", {"A", "C", "G", "T", "-", "?"}, 5},
        {"seven distinct", {"A", "C", "G", "T", "-", "?", "N"}, 5},
        {"codes are their own states", {"R", "A", "G", "N", "X"}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        use_matrix(c.rows);
        EXPECT_EQ(getminlen(matrix), c.want);
        drop_matrix();
    }
    // Columns add up.
    use_matrix({"AAT", "ACT", "CGT", "?TT", "-?T", "N-T", "AAT"});
    EXPECT_EQ(getminlen(matrix), 4 + 5 + 0);
    drop_matrix();
    // Many columns over small and large alphabets, against a count made here;
    // the last holds characters the reader never lets through.
    std::mt19937 gen(7);
    for (const std::string alphabet : {"ACGT", "ACGT-?NRY", "ACGTURYMKSWBDHVNX?O-", "ACGTz*"}) {
        SCOPED_TRACE(alphabet);
        std::vector<std::string> rows(23, std::string(301, 'A'));
        long want = 0;
        for (std::size_t k = 0; k < 301; k++) {
            const std::size_t used = 1 + gen() % alphabet.size(); // some columns constant
            std::string distinct;
            for (std::string &r : rows) {
                r[k] = alphabet[gen() % used];
                if (distinct.find(r[k]) == std::string::npos)
                    distinct += r[k];
            }
            want += std::min<long>(static_cast<long>(distinct.size()) - 1, 5);
        }
        use_matrix(rows);
        EXPECT_EQ(getminlen(matrix), want);
        drop_matrix();
    }
}

TEST_F(Matrix, EveryBaseEncodesByTheTableAndTheGapByTheFifthStateAnswer)
{
    const std::string bases = "ACGTURYMKSWBDHVNX?O-";
    const unsigned want_fifth[] = {1, 2,  4,  8,  8, 5,  10, 3,  12, 6,
                                   9, 14, 13, 11, 7, 15, 15, 31, 16, 16};
    std::vector<std::string> rows(5, bases);
    use_matrix(rows);
    std::vector<std::vector<unsigned char>> enc(5, std::vector<unsigned char>(bases.size(), 0));
    std::vector<unsigned char *> ptrs;
    for (auto &r : enc)
        ptrs.push_back(r.data());
    for (const Pxn_bool fifth : {PXN_TRUE, PXN_FALSE}) {
        SCOPED_TRACE(fifth);
        dna_makebin(matrix, fifth, ptrs.data());
        for (std::size_t i = 0; i < enc.size(); i++)
            for (std::size_t j = 0; j < bases.size(); j++) {
                SCOPED_TRACE(testing::Message() << bases[j]);
                const unsigned want = bases[j] == '-' && fifth == PXN_FALSE ? 31U : want_fifth[j];
                EXPECT_EQ(enc[i][j], want);
            }
    }
    drop_matrix();
}

TEST(MatrixDeathTest, ACharacterOutsideTheTableIsAnInternalFault)
{
    // Lower case never reaches the matrix: the reader stores upper case.
    for (const char *row : {"ACGa", "ACG."}) {
        SCOPED_TRACE(row);
        use_matrix({"ACGT", "ACGT", row, "ACGT", "ACGT"});
        std::vector<unsigned char> buf(5 * 4);
        std::vector<unsigned char *> ptrs;
        for (int i = 0; i < 5; i++)
            ptrs.push_back(buf.data() + 4 * i);
        EXPECT_EXIT(stdout_to_stderr([&ptrs] { dna_makebin(matrix, PXN_TRUE, ptrs.data()); }),
                    testing::ExitedWithCode(1),
                    "^\nFATAL ERROR: assertion failed at 'matrix\\.cpp' line [0-9]+: sset != 0U\n");
        drop_matrix();
    }
}

TEST_F(Matrix, WeightsCountTheDrawsOnKeptColumnsAndUseOneNumberEach)
{
    struct Case {
        long m, extras;
    };
    const Case cases[] = {{1, 0}, {7, 0}, {7, 5}, {3, 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " + " << c.extras);
        rinit(4711);
        std::vector<long> weights(c.m + 1, -1);
        get_bootstrap_weights(weights.data(), c.m, c.extras);
        const double next = uni();

        // The same draws by hand.
        rinit(4711);
        const long samples = c.m + c.extras;
        std::vector<long> want(c.m + 1, 0);
        want[c.m] = -1; // past the end: untouched
        long kept = 0;
        for (long s = 0; s < samples; s++) {
            const long site = randpint(samples - 1);
            if (site < c.m) {
                want[site]++;
                kept++;
            }
        }
        EXPECT_EQ(weights, want);
        EXPECT_EQ(std::accumulate(weights.begin(), weights.end() - 1, 0L), kept);
        EXPECT_EQ(uni(), next); // exactly `samples` numbers were taken
        if (c.extras == 0) {
            EXPECT_EQ(kept, c.m);
        }
    }
}

TEST_F(Matrix, SameGeneratorStateGivesTheSameWeights)
{
    std::vector<long> first(50), second(50), third(50);
    get_bootstrap_weights(first.data(), 50, 10);
    get_bootstrap_weights(third.data(), 50, 10); // the stream has moved on
    rinit(4711);
    get_bootstrap_weights(second.data(), 50, 10);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
    // Some column is left out: resampling, not a permutation.
    EXPECT_NE(std::count(first.begin(), first.end(), 0L), 0);
}

} // namespace
