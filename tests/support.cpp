// SPDX-License-Identifier: GPL-3.0-or-later
#include "support.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "random/ranmar.h"

const std::string pxn_usage =
    "Usage: pxn   (asks five questions; reads 'infile', writes 'outtree')\n"
    "       pxn [OPTION]... [ALIGNMENT]   (ALIGNMENT as -i; - for standard input)\n"
    "           [-i FILE] [-o FILE] [--format phylip|relaxed|fasta|nexus] [--interleaved]\n"
    "           [--gap-fifth] [--seed N] [--slow] [--bootstrap N] [--keep N] [--quiet]\n"
    "           [--polish | --ratchet [N]] [--threads N]\n"
    "'pxn --help' or 'man pxn' tells more.\n";

// The rows encode_matrix made last, freed by drop_matrix.
static Encoded_rows encoded{nullptr, 0, 0};

// Allocates with malloc because drop_matrix releases each string with std::free. The size()+1
// bytes take in the terminating null, so an empty string still gets one byte.
static char *dup_string(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Drops the matrix in place first, so a test may call this repeatedly. The row length m comes from
// rows[0] alone, so the rows must be equally long, and names needs at least one entry per row.
void use_matrix(const std::vector<std::string> &rows, const std::vector<std::string> &names)
{
    drop_matrix();
    const long n = static_cast<long>(rows.size());
    Dataptr mat = static_cast<Dataptr>(std::malloc(sizeof(data)));
    // The extra element leaves a null pointer after the last row, and keeps the request above zero
    // when there are no rows.
    mat->row = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    mat->rowtitle = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    mat->n = n;
    mat->m = n > 0 ? static_cast<long>(rows[0].size()) : 0;
    for (long i = 0; i < n; i++) {
        mat->row[i] = dup_string(rows[i]);
        std::string name = names[i];
        // Both pads and cuts: "S0" gains eight blanks, and a name of twelve characters loses its
        // last two.
        name.resize(10, ' ');
        mat->rowtitle[i] = dup_string(name);
    }
    matrix = mat;
}

void use_matrix(const std::vector<std::string> &rows)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows.size(); i++)
        names.push_back(std::string("S").append(std::to_string(i)));
    use_matrix(rows, names);
}

void drop_matrix(void)
{
    // Comes before the null check, so encoded rows are released even when there is no matrix.
    free_encoded_rows(&encoded);
    if (matrix == nullptr)
        return;
    for (long i = 0; i < matrix->n; i++) {
        // The row array may already be gone, while rowtitle is still expected to be there.
        if (matrix->row != nullptr)
            std::free(matrix->row[i]);
        std::free(matrix->rowtitle[i]);
    }
    std::free(matrix->row);
    std::free(matrix->rowtitle);
    std::free(matrix);
    // Lets a second call stop at the null check instead of freeing twice.
    matrix = nullptr;
}

void skip_draws(int seed, int count)
{
    // Seeding restarts the stream, so the next uni() after this returns draw count + 1; with
    // DRAWS_BEFORE_ZERO that is draw 298.
    rinit(seed);
    for (int n = 0; n < count; n++)
        uni();
}

Temp_dir::Temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/pxn_test.XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

Temp_dir::~Temp_dir()
{
    // Undo any permission change a test made before removing.
    const std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    // The status is that of rm, the last command, so a failed chmod neither stops the removal nor
    // shows here.
    if (std::system(cmd.c_str()) != 0) {
        // nothing more can be done in a destructor
    }
}

std::string read_file(const std::string &path)
{
    // A file that can't be opened gives an empty string, not an error; callers that must tell the
    // two apart ask file_exists first.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string close_and_read(std::FILE *fp)
{
    std::rewind(fp);
    std::string text;
    // c is an int so that a byte of 0xFF isn't taken for EOF.
    for (int c; (c = std::fgetc(fp)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(fp);
    return text;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string shell_words(const std::vector<std::string> &args)
{
    std::string words;
    for (const std::string &arg : args) {
        // Single-quoted for the shell; a quote inside ends, escapes and reopens.
        words += " '";
        // The argument it's becomes 'it'\''s', and an empty one becomes '', which the shell still
        // passes on as a word.
        for (const char c : arg)
            words += c == '\'' ? std::string("'\\''") : std::string(1, c);
        words += "'";
    }
    return words;
}

Run_result run_pxn(const char *infile_text, const std::string &answers,
                   const std::optional<std::string> &outtree_before,
                   const std::vector<std::string> &args)
{
    // The directory goes when this function returns, so all results are read into strings before
    // that.
    Temp_dir dir;
    if (infile_text != nullptr)
        write_file(dir.file("infile"), infile_text);
    if (outtree_before)
        write_file(dir.file("outtree"), *outtree_before);
    write_file(dir.file("answers"), answers);
    // The cd comes first, so the redirections land in the fresh directory and PXN_BINARY has to be
    // an absolute path.
    const std::string cmd = "cd '" + dir.path() + "' && '" PXN_BINARY "'" + shell_words(args) +
                            " < answers > stdout.txt 2> stderr.txt";
    const int rc = std::system(cmd.c_str());
    Run_result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(dir.file("stdout.txt"));
    r.err = read_file(dir.file("stderr.txt"));
    // No file leaves outtree unset, whereas an empty file gives an empty string.
    if (file_exists(dir.file("outtree")))
        r.outtree = read_file(dir.file("outtree"));
    return r;
}

std::string mask_clock(const std::string &out)
{
    std::istringstream in(out);
    std::string line, result;
    while (std::getline(in, line)) {
        for (const char *label : {"Starting at: ", "Ending at: "})
            if (line.rfind(label, 0) == 0)
                line = std::string(label) + "<clock>";
        result += line + "\n";
    }
    // The loop ends every line with a newline, even a last line that had none: "a\nb" becomes
    // "a\nb\n", and the extra one is taken off here.
    if (!out.empty() && out.back() != '\n' && !result.empty())
        result.pop_back();
    return result;
}

std::string source_path(const std::string &relative)
{
    return std::string(PXN_SOURCE_DIR) + "/" + relative;
}

std::string quote(const std::string &text)
{
    std::string out;
    for (const char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos)
            out += '\\';
        out += ch;
    }
    return out;
}

std::string fatal(const std::string &message)
{
    // Only the message is quoted, since ENDING_AT is itself a regular expression.
    std::string re = "^\nFATAL ERROR: ";
    re += quote(message);
    re += "\n" ENDING_AT "$";
    return re;
}

Encoded encode_matrix(Pxn_bool fifthstate)
{
    free_encoded_rows(&encoded);
    encoded = encode_rows(matrix, fifthstate);
    Encoded e;
    // Copies the pointers, not the bytes: e.rows and e.table share storage that the static
    // variable keeps for freeing.
    e.rows.assign(encoded.row, encoded.row + encoded.n);
    e.table = encoded;
    return e;
}
