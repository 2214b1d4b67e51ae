// SPDX-License-Identifier: GPL-3.0-or-later
#include "newick.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/newick_name.h"

// Never returns. Since std::exit does not unwind the stack, destructors of the callers' local
// objects do not run. Output already printed is flushed first, so that it comes before the
// message.
void fail(const char *fmt, ...)
{
    std::fflush(stdout);
    std::fputs("pxn-consensus: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(1);
}

Reader::Reader(const std::string &path) : path_(path), buf_(1 << 16)
{
    if (path == "-") {
        fp_ = stdin;
    } else {
        fp_ = std::fopen(path.c_str(), "rb");
        if (fp_ == nullptr)
            fail("cannot open %s: %s", path.c_str(), std::strerror(errno));
    }
    // Tests whether the input can be rewound by seeking to where it already stands. A pipe cannot,
    // so its bytes are copied to a temporary file as they are read. A redirected stdin may stand
    // past its beginning, hence start_.
    start_ = ftello(fp_);
    if (start_ < 0 || fseeko(fp_, start_, SEEK_SET) != 0) {
        start_ = 0;
        spool_ = std::tmpfile();
        if (spool_ == nullptr)
            fail("cannot make a temporary file to hold %s: %s", path.c_str(), std::strerror(errno));
    }
}

Reader::~Reader()
{
    // stdin is borrowed and stays open; the other streams were opened here.
    if (fp_ != stdin)
        std::fclose(fp_);
    if (spool_ != nullptr)
        std::fclose(spool_);
}

bool Reader::refill()
{
    std::FILE *from = reading_spool_ ? spool_ : fp_;
    // Steps over the buffer just used up, so that base_ stays the offset of the first byte in
    // buf_. After a full buffer of 65536 bytes it grows by 65536.
    base_ += static_cast<std::int64_t>(len_);
    pos_ = 0;
    len_ = std::fread(buf_.data(), 1, buf_.size(), from);
    if (std::ferror(from))
        fail("cannot read %s: %s", path_.c_str(), std::strerror(errno));
    // Only the first pass fills the copy. Once reading has moved to the spool, nothing more is
    // written to it.
    if (spool_ != nullptr && !reading_spool_ && len_ > 0 &&
        std::fwrite(buf_.data(), 1, len_, spool_) != len_)
        fail("cannot copy %s to a temporary file: %s", path_.c_str(), std::strerror(errno));
    return len_ > 0;
}

void Reader::seek(std::int64_t offset)
{
    // The first seek switches to the copy for good, and the original stream is not read again. An
    // input that is being copied must therefore have been read to its end before anything seeks.
    // The flush is needed between writing a stream and reading it.
    if (spool_ != nullptr && !reading_spool_) {
        if (std::fflush(spool_) != 0)
            fail("cannot copy %s to a temporary file: %s", path_.c_str(), std::strerror(errno));
        reading_spool_ = true;
    }
    std::FILE *from = reading_spool_ ? spool_ : fp_;
    std::clearerr(from);
    // Offsets count from where reading began. If that was byte 100 of the file, offset 40 is byte
    // 140 there, but byte 40 of the copy.
    if (fseeko(from, (reading_spool_ ? 0 : start_) + offset, SEEK_SET) != 0)
        fail("cannot read %s again: %s", path_.c_str(), std::strerror(errno));
    base_ = offset;
    // Empties the buffer, so the next read has to refill from the new place. As len_ is 0, that
    // refill leaves base_ at offset.
    pos_ = len_ = 0;
    line_ = col_ = 1;
}

void Reader::nul_byte() const
{
    fail("%s: line %ld, column %ld: a NUL byte (0x00), which Newick text never holds",
         path_.c_str(), line_, col_);
}

long Leaf_names::find_or_add(std::string_view name)
{
    const auto it = index_.find(name);
    if (it != index_.end())
        return it->second;
    if (!growing)
        return -1;
    // Ids are handed out from 0 in the order the names are met, and stamp grows in step, so every
    // id is a valid index into it.
    const long id = size();
    names_.emplace_back(name);
    index_.emplace(names_.back(), id);
    stamp.push_back(0);
    return id;
}

static bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static bool ends_label(int c)
{
    // Blanks are not among these, since an unquoted name may hold them; skip_length tests for them
    // separately. c is an int so that EOF differs from every byte.
    switch (c) {
    case EOF:
    case '(':
    case ')':
    case '[':
    case ']':
    case '\'':
    case ':':
    case ';':
    case ',':
        return true;
    default:
        return false;
    }
}

// The usual cause: the file was copied or read while it was being written.
static const char CUT[] = "the file ends inside a tree: the last tree is incomplete";

[[noreturn]] static void syntax(const Reader &rd, long line, long col, const char *what)
{
    fail("%s: line %ld, column %ld: %s", rd.path().c_str(), line, col, what);
}

// Blanks and [comments] between the parts of a tree.
static void skip_blank(Reader &rd)
{
    for (;;) {
        const int c = rd.peek();
        if (is_blank(c)) {
            rd.get();
        } else if (c == '[') {
            // The place of the '[' is kept because the error is only noticed at the end of the
            // file, far from its cause. Comments do not nest: the first ']' closes one.
            const long line = rd.line(), col = rd.col();
            rd.get();
            int d;
            while ((d = rd.get()) != ']')
                if (d == EOF)
                    syntax(rd, line, col, "comment not closed by ']'");
        } else {
            return;
        }
    }
}

// A quoted or unquoted name, empty when there is none here. An unquoted one
// runs to the next delimiter, inner blanks kept, trailing ones dropped.
static void read_label(Reader &rd, std::string &out)
{
    out.clear();
    if (rd.peek() == '\'') {
        const long line = rd.line(), col = rd.col();
        rd.get();
        for (;;) {
            const int c = rd.get();
            if (c == EOF)
                syntax(rd, line, col, "quoted name not closed by '");
            // A quote inside a quoted name is written twice, so one quote is the end only if no
            // other follows: 'it''s' is read as it's.
            if (c == '\'') {
                if (rd.peek() != '\'')
                    return;
                rd.get();
            }
            out += static_cast<char>(c);
        }
    }
    // The same delimiters as in ends_label, as a table for take_run. The two must agree: a
    // delimiter present only in ends_label would be swallowed into a name when it comes in the
    // middle of a run.
    static const auto stop = [] {
        std::array<bool, 256> t{};
        for (const char c : std::string_view("()[]':;,"))
            t[static_cast<unsigned char>(c)] = true;
        return t;
    }();
    while (!ends_label(rd.peek()))
        if (rd.take_run(stop.data(), out) == 0)
            out += static_cast<char>(rd.get()); // a line end, or a NUL that peek refuses
    while (!out.empty() && is_blank(static_cast<unsigned char>(out.back())))
        out.pop_back();
}

static void skip_length(Reader &rd, std::string &scratch)
{
    skip_blank(rd);
    const long line = rd.line(), col = rd.col();
    scratch.clear();
    while (!ends_label(rd.peek()) && !is_blank(rd.peek()))
        scratch += static_cast<char>(rd.get());
    // The length is checked but not kept. strtod must use the whole text: 1e-3 passes, while 0.1x
    // stops at the x. Empty text is tested separately because strtod would stop at its terminating
    // zero, which looks like success.
    char *end = nullptr;
    std::strtod(scratch.c_str(), &end);
    if (scratch.empty() || *end != '\0')
        syntax(rd, line, col, "expected a branch length after ':'");
}

namespace {

// One tree being read: its nodes so far, and those not yet closed.
struct Tree_reader {
    Reader &rd;
    Leaf_names &names;
    long tree_no;
    const char *ref;
    Parsed_tree &t;
    // The number of this read. A leaf whose stamp equals it was already met in this tree, so the
    // stamps need no clearing between trees.
    long gen;
    long nleaves = 0;
    std::vector<std::int32_t> &open;
    std::string &label;

    // Nodes are numbered as they are met, so a parent has a lower number than its children. For
    // ((a,b),c); the parents are -1, 0, 1, 1, 0 and the child counts 2, 2, 0, 0, 0. A leaf of -1
    // marks an inner node.
    std::int32_t add_node(std::int32_t leaf)
    {
        const auto id = static_cast<std::int32_t>(t.parent.size());
        t.parent.push_back(open.empty() ? -1 : open.back());
        t.leaf.push_back(leaf);
        t.nkids.push_back(0);
        if (!open.empty())
            t.nkids[open.back()]++;
        return id;
    }
    void leaf();
    bool after_item();
};

// A leaf's name, which must be one of ref's, once in this tree.
void Tree_reader::leaf()
{
    const long line = rd.line(), col = rd.col();
    const int first = rd.peek();
    if (first == EOF)
        syntax(rd, line, col, CUT);
    read_label(rd, label);
    if (rd.peek() == EOF) // a name cut short would be taken for another leaf
        syntax(rd, rd.line(), rd.col(), CUT);
    // An empty quoted name and a missing one both leave label empty; the first character tells
    // them apart.
    if (label.empty())
        syntax(rd, line, col, first == '\'' ? "a leaf without a name" : "expected a name or '('");
    // Negative only after the names have stopped growing, so the first tree may bring in any name.
    const long id = names.find_or_add(label);
    if (id < 0)
        fail("%s: tree %ld, line %ld, column %ld: leaf '%s' is not in %s", rd.path().c_str(),
             tree_no, line, col, label.c_str(), ref);
    if (names.stamp[id] == gen)
        fail("%s: tree %ld, line %ld, column %ld: leaf '%s' appears twice", rd.path().c_str(),
             tree_no, line, col, label.c_str());
    names.stamp[id] = gen;
    nleaves++;
    add_node(static_cast<std::int32_t>(id));
}

// An item is complete: its length, then what comes after it, up to the
// next item (false) or the end of the tree (true).
bool Tree_reader::after_item()
{
    // Goes round once for each ')' that follows: closing a node completes that node as an item,
    // which may have a length and a ')' of its own. In ((a,b):2,c); the call after b closes the
    // inner node, reads its length 2 and returns false at the comma.
    for (;;) {
        skip_blank(rd);
        if (rd.peek() == ':') {
            rd.get();
            skip_length(rd, label);
            skip_blank(rd);
        }
        const long l = rd.line(), c = rd.col();
        const int next = rd.peek();
        if (next == ',') {
            if (open.empty())
                syntax(rd, l, c, "',' outside parentheses");
            rd.get();
            return false;
        }
        if (next == ')') {
            if (open.empty())
                syntax(rd, l, c, "')' without its '('");
            rd.get();
            // The number of children is final only here, when the node closes.
            if (t.nkids[open.back()] == 1)
                t.has_unary = true;
            open.pop_back();
            skip_blank(rd);
            read_label(rd, label); // a label of an inner node says nothing here
            continue;
        }
        if (next == ';') {
            if (!open.empty())
                syntax(rd, l, c, "';' before every '(' is closed");
            rd.get();
            // Each leaf counted is a known name met once in this tree, so equal numbers mean that
            // none is missing. The search runs only to name the first one that is.
            if (nleaves != names.size())
                for (long i = 0; i < names.size(); i++)
                    if (names.stamp[i] != gen)
                        fail("%s: tree %ld (line %ld): leaf '%s' of %s is missing",
                             rd.path().c_str(), tree_no, t.line, names.name(i).c_str(), ref);
            return true;
        }
        syntax(rd, l, c, next == EOF ? CUT : "expected ',', ')' or ';'");
    }
}

} // namespace

bool read_tree(Reader &rd, Leaf_names &names, long tree_no, const char *ref, Parsed_tree &t)
{
    skip_blank(rd);
    // The end of the input is accepted only here, between trees; blanks and comments after the
    // last tree do no harm. Anywhere later it is an error.
    if (rd.peek() == EOF)
        return false;
    t.parent.clear();
    t.leaf.clear();
    t.nkids.clear();
    t.has_unary = false;
    t.line = rd.line();
    t.col = rd.col();
    // Kept between calls to reuse their memory, so two reads cannot run at the same time.
    static std::vector<std::int32_t> open; // internal nodes not yet closed
    static std::string label;
    open.clear();
    // Raising names.reads gives this tree a fresh number, which makes the stamps of earlier trees
    // stale at once.
    Tree_reader r{rd, names, tree_no, ref, t, ++names.reads, 0, open, label};
    for (;;) {
        // An item begins: a subtree in parentheses or a leaf.
        skip_blank(rd);
        if (rd.peek() == '(') {
            // add_node takes the top of open as the parent, so it has to run before the new node
            // is pushed there itself.
            open.push_back(r.add_node(-1));
            rd.get();
            // Straight to the first child, with no after_item, because the node is not complete
            // yet. An empty pair of parentheses therefore fails in leaf, which finds no name.
            continue;
        }
        r.leaf();
        if (r.after_item())
            return true;
    }
}

void append_name(std::string &out, const std::string &name)
{
    // Makes room for the longest form first: a name of nothing but quotes, each doubled, between
    // two more. Three quotes need 8 characters of the 9 given. The second resize cuts back to the
    // length written.
    const std::size_t at = out.size();
    out.resize(at + 2 * name.size() + 3);
    const long len = newick_name_of(name.data(), static_cast<long>(name.size()), &out[at]);
    out.resize(at + static_cast<std::size_t>(len));
}
