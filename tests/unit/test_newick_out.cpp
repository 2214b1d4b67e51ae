// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"
#include "support/newick_name.h"
#include "tree/newick_out.h"

namespace {

using Tree_ptr = Malloc_ptr<Branch>;

// A record's links and object, as the tests write trees.
struct Rec {
    std::int32_t parent, left, right, object;
};

const std::vector<Rec> example_tree = {{-1, 1, 2, 0},  {0, 5, 6, -1},  {0, 3, 4, -1},
                                       {2, -1, -1, 1}, {2, -1, -1, 2}, {1, -1, -1, 3},
                                       {1, -1, -1, 4}};

// The same tree, its records in another order.
const std::vector<Rec> newick_tree = {{-1, 1, 2, 0},  {0, 3, 4, -1},  {0, 5, 6, -1}, {1, -1, -1, 3},
                                      {1, -1, -1, 4}, {2, -1, -1, 1}, {2, -1, -1, 2}};

// Five objects: printing needs only the links and the names.
class NewickOut : public testing::Test {
  protected:
    void SetUp() override
    {
        use_matrix({"ACGTA", "ACGAA", "AGGTC", "CCGTA", "ACTTG"});
        tree.reset(treealloc(brcnt(5), matrix->m));
    }
    void TearDown() override { drop_matrix(); }
    void build(Branch *t, const std::vector<Rec> &recs)
    {
        for (std::size_t i = 0; i < recs.size(); i++) {
            t[i].parent = recs[i].parent;
            t[i].left = recs[i].left;
            t[i].right = recs[i].right;
            t[i].object = recs[i].object;
        }
    }
    Tree_ptr tree;
};

std::string print_tree(const Branch *t, long root, int times = 1)
{
    std::FILE *fp = std::tmpfile();
    for (int i = 0; i < times; i++)
        pxn_treeprint(fp, t, root, matrix->rowtitle);
    return close_and_read(fp);
}

TEST_F(NewickOut, NewickExampleAndNames)
{
    const std::vector<std::string> rows(5, "ACGTA");
    use_matrix(rows, {"N0", "N1", "N2", "N3", "N4"});
    build(tree.get(), newick_tree);
    const std::string one = "(N0,\n(N3,\nN4),\n(N1,\nN2));\n";
    EXPECT_EQ(print_tree(tree.get(), 0), one);
    // Each tree is complete by itself: the flags are reset after it.
    EXPECT_EQ(print_tree(tree.get(), 0, 2), one + one);

    // Blanks inside a name call for quotes; trailing blanks are dropped first.
    use_matrix(rows, {"ABCDEFGHIJ", "  lead", "in ner  ", "", "N4"});
    EXPECT_EQ(print_tree(tree.get(), 0), "(ABCDEFGHIJ,\n(,\nN4),\n('  lead',\n'in ner'));\n");
}

// Quotes exactly where a Newick reader would misread a name, in the tree and
// in the written form that the duplicate test compares.
TEST_F(NewickOut, NamesANewickReaderWouldMisreadAreQuoted)
{
    struct Case {
        std::string title; // the 10-character field, padded by use_matrix
        std::string written;
    };
    const std::vector<Case> cases = {
        {"plain_name", "plain_name"},
        {"O'Brien", "'O''Brien'"},
        {"two words", "'two words'"},
        {"''", "''''''"},
        {"a,b", "'a,b'"},
        {"a:b", "'a:b'"},
        {"a;b", "'a;b'"},
        {"f(x)", "'f(x)'"},
        {"[c]", "'[c]'"},
        {"tab\there", "'tab\there'"},
        {"cr\r", "'cr\r'"},
        {"\x01", "'\x01'"},
        {" lead", "' lead'"},
        {"", ""},
        {"     ", ""},
        {"dash-dot.u", "dash-dot.u"},
        {"del\x7f", "'del\x7f'"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\"b&c*=+", "a\"b&c*=+"},
        {"{}<>/\\|!?", "{}<>/\\|!?"},
    };
    const std::vector<std::string> rows(5, "ACGTA");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string padded = c.title;
        padded.resize(10, ' ');
        char out[2 * 10 + 3];
        EXPECT_EQ(newick_name(padded.c_str(), out), static_cast<long>(c.written.size()));
        EXPECT_EQ(std::string(out), c.written);
        // As the first name and as a later one.
        use_matrix(rows, {c.title, "N1", "N2", c.title, "N4"});
        build(tree.get(), newick_tree);
        EXPECT_EQ(print_tree(tree.get(), 0),
                  "(" + c.written + ",\n(" + c.written + ",\nN4),\n(N1,\nN2));\n");
    }
}

// The error indicator is set by the first write, but the tree is written to
// its end before the program stops.
TEST_F(NewickOut, WriteErrorEndsAfterTheLastLine)
{
    use_matrix(std::vector<std::string>(5, "ACGTA"), {"N0", "N1", "N2", "N3", "N4"});
    build(tree.get(), example_tree);
    EXPECT_EXIT(stdout_to_stderr([this] {
                    cookie_io_functions_t io = {};
                    // Every write reaches stderr; the first also reports failure.
                    io.write = [](void *, const char *buf, size_t size) -> ssize_t {
                        static bool failed = false;
                        if (::write(STDERR_FILENO, buf, size) < 0 || !failed) {
                            failed = true;
                            return -1;
                        }
                        return static_cast<ssize_t>(size);
                    };
                    std::FILE *fp = fopencookie(nullptr, "w", io);
                    setvbuf(fp, nullptr, _IONBF, 0);
                    pxn_treeprint(fp, tree.get(), 0, matrix->rowtitle);
                }),
                testing::ExitedWithCode(1),
                "^\\(N0,\n\\(N3,\nN4\\),\n\\(N1,\nN2\\)\\);\n\nFATAL ERROR: file error when "
                "writing unrooted tree");
}

} // namespace
