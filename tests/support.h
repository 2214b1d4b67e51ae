// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the tests.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alignment/matrix.h"

// Makes the global matrix from rows of bases (names S0, S1, ... padded to
// 10 characters), or from rows and names.
void use_matrix(const std::vector<std::string> &rows);
void use_matrix(const std::vector<std::string> &rows, const std::vector<std::string> &names);
// Frees what use_matrix made.
void drop_matrix(void);

// What pxn prints after a refusal of its command line.
extern const std::string pxn_usage;

// Streams found by search that reach the extreme draws early.
constexpr int SEED_WITH_ZERO = 4471, DRAWS_BEFORE_ZERO = 297;
constexpr int SEED_WITH_MAX = 5056, DRAWS_BEFORE_MAX = 1974;
// The stream of seed with count draws taken.
void skip_draws(int seed, int count);

struct Free_deleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Malloc_ptr = std::unique_ptr<T, Free_deleter>;

// Death tests read stderr; join stdout to it in the child.
template <class F> void stdout_to_stderr(F f)
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    f();
}

// A fresh directory under the system's temporary directory, removed with
// its content when the object goes.
class Temp_dir {
  public:
    Temp_dir();
    ~Temp_dir();
    Temp_dir(const Temp_dir &) = delete;
    Temp_dir &operator=(const Temp_dir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string &path);
// Everything written to fp so far, then closes it.
std::string close_and_read(std::FILE *fp);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

struct Run_result {
    int status;                         // exit status, or -1 if killed by a signal
    std::string out;                    // standard output
    std::string err;                    // standard error (must stay empty)
    std::optional<std::string> outtree; // content of outtree afterwards, if any
};

// Runs the built pxn in a fresh directory holding infile (unless null) and,
// if given, an outtree from before; answers are its standard input, args its
// command-line arguments.
// Each of args as one shell word, each after a blank.
std::string shell_words(const std::vector<std::string> &args);

Run_result run_pxn(const char *infile_text, const std::string &answers,
                   const std::optional<std::string> &outtree_before = std::nullopt,
                   const std::vector<std::string> &args = {});

// Replaces the text after "Starting at: " and "Ending at: " with <clock>.
std::string mask_clock(const std::string &out);

// A file of the project's source tree, by its path from the top.
std::string source_path(const std::string &relative);

// The end-of-run report as ctime writes the time, as a regular expression.
#define ENDING_AT                                                                                  \
    "\nEnding at: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\n"

// Text that must appear literally in a death test's regular expression.
std::string quote(const std::string &text);
// The whole output of a fatal error that follows nothing else.
std::string fatal(const std::string &message);

// The global matrix encoded as state sets, one row per object, which the
// next encode_matrix or drop_matrix frees.
struct Encoded {
    std::vector<unsigned char *> rows; // what ss_init and dna_makebin take
    Encoded_rows table;                // the same rows, as the finish takes them
};
Encoded encode_matrix(Pxn_bool fifthstate);
