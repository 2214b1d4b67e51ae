// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Newick trees read one at a time from a file, and names written back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Prints "pxn-consensus: " and the message to standard error, exits 1.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Buffered bytes of a file with their line and column, for messages. A file
// that cannot seek (a pipe) is copied aside as it is read, so that trees can
// be read again by their offset.
class Reader {
  public:
    explicit Reader(const std::string &path); // "-" is standard input
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // A NUL ends the run here, where line and column are its own: no text
    // holds one, and it is what a file whose end was never written reads as.
    int peek()
    {
        if (pos_ == len_ && !refill())
            return EOF;
        if (buf_[pos_] == 0)
            nul_byte();
        return buf_[pos_];
    }
    int get()
    {
        const int c = peek();
        if (c == EOF)
            return EOF;
        pos_++;
        if (c == '\n') {
            line_++;
            col_ = 1;
        } else {
            col_++;
        }
        return c;
    }
    // Appends the bytes from here up to the first that stop marks, a line
    // end or the end of the buffer held, and returns how many it took.
    std::size_t take_run(const bool *stop, std::string &out)
    {
        std::size_t end = pos_;
        while (end < len_ && !stop[buf_[end]] && buf_[end] != '\n' && buf_[end] != 0)
            end++;
        out.append(reinterpret_cast<const char *>(buf_.data()) + pos_, end - pos_);
        col_ += static_cast<long>(end - pos_);
        const std::size_t took = end - pos_;
        pos_ = end;
        return took;
    }
    // Whether the file goes on with text, which is left to be read.
    bool starts_with(std::string_view text)
    {
        if (pos_ == len_ && !refill())
            return false;
        return len_ - pos_ >= text.size() &&
               std::equal(text.begin(), text.end(), buf_.begin() + static_cast<long>(pos_));
    }
    std::int64_t offset() const { return base_ + static_cast<std::int64_t>(pos_); }
    long line() const { return line_; }
    long col() const { return col_; }
    const std::string &path() const { return path_; }
    // Back to a byte offset met before; line and column restart at 1.
    void seek(std::int64_t offset);

  private:
    bool refill();
    [[noreturn]] void nul_byte() const;

    std::string path_;
    std::FILE *fp_;
    std::FILE *spool_ = nullptr; // the copy of an input that cannot seek
    bool reading_spool_ = false;
    std::vector<unsigned char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    std::int64_t base_ = 0;
    std::int64_t start_ = 0; // where the file stood when opened: standard input may not be at 0
    long line_ = 1, col_ = 1;
};

// Leaf names and their numbers, in the order of the first tree.
struct Transparent_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Leaf_names {
  public:
    // While growing (the first tree) a new name gets the next number.
    bool growing = true;
    long size() const { return static_cast<long>(names_.size()); }
    const std::string &name(long i) const { return names_[i]; }
    // The name's number, or -1 when it is new and the set no longer grows.
    long find_or_add(std::string_view name);
    // Per leaf, the last read that met it: tells a leaf met twice in one tree.
    std::vector<long> stamp;
    long reads = 0;

  private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, long, Transparent_hash, std::equal_to<>> index_;
};

// One tree, its nodes numbered in preorder from the outermost: node 0 is the
// root, every parent comes before its children, and the nodes below node i
// are i .. i + size[i] - 1.
struct Parsed_tree {
    std::vector<std::int32_t> parent; // -1 for the root
    std::vector<std::int32_t> leaf;   // leaf number, -1 for an internal node
    std::vector<std::int32_t> nkids;
    bool has_unary = false; // some internal node has one child
    long line = 0, col = 0; // where the tree starts
};

// Reads the next tree; false at the end of the file. ref says what the
// leaf set is compared with in messages ("tree 1"); tree_no counts from 1.
// Every leaf-set fault ends the program with the tree's number and a leaf.
bool read_tree(Reader &rd, Leaf_names &names, long tree_no, const char *ref, Parsed_tree &t);

// A name as a Newick reader reads it back: trailing blanks dropped, and
// quoted when it holds a blank, a control byte or a Newick delimiter.
void append_name(std::string &out, const std::string &name);
