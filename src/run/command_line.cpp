// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/command_line.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "pxn_version.h"
#include "search/schedule.h"
#include "support/threads.h"

// Turns the program's arguments into a filled Options, or ends the process with a message.
// command_line answers --help and --version before CLI11 sees anything; CLI11 then collects
// strings and counts into a Raw, and the take_ functions check these and fill the caller's Options
// in turn. Ranges, repeats and empty values are checked here, so those refusals share
// bad_argument's form and exit status. once reads the parser's counts as well as the Raw, so the
// parser must live until the last take_ function is done. File names reach the caller through
// kept, which outlives both.
static const char usage_hint[] =
    "Usage: pxn   (asks five questions; reads 'infile', writes 'outtree')\n"
    "       pxn [OPTION]... [ALIGNMENT]   (ALIGNMENT as -i; - for standard input)\n"
    "           [-i FILE] [-o FILE] [--format phylip|relaxed|fasta|nexus] [--interleaved]\n"
    "           [--gap-fifth] [--seed N] [--slow] [--bootstrap N] [--keep N] [--quiet]\n"
    "           [--polish | --ratchet [N]] [--threads N]\n"
    "'pxn --help' or 'man pxn' tells more.\n";

// The limits are spelled out by hand here, so a change to a constant such as MAX_SEED or
// MAX_THREADS needs the same change in this text.
static const char usage_text[] =
    "Usage: pxn\n"
    "       pxn [OPTION]... [ALIGNMENT]\n"
    "       pxn --help | --version\n"
    "\n"
    "pxn reads an alignment of DNA sequences, searches for its most parsimonious\n"
    "trees and writes them in Newick form.\n"
    "\n"
    "With no arguments it reads the file 'infile' in the current directory, in\n"
    "PHYLIP format (sequential or interleaved, names of exactly 10 characters),\n"
    "writes the file 'outtree' there, and asks five questions on standard input,\n"
    "one answer a line:\n"
    "\n"
    "  1. layout: I for INTERLEAVED or S for SEQUENTIAL\n"
    "  2. gaps '-': U for UNKNOWN or F for FIFTH STATE\n"
    "  3. random number seed: 0 to 900000000, or RETURN for one from the clock\n"
    "  4. duration: F for FAST or S for SLOW\n"
    "  5. bootstrap replicates: 1 to 1000000, or RETURN for none\n"
    "\n"
    "For example: printf 'S\\nU\\n17\\nF\\n\\n' | pxn\n"
    "\n"
    "With options it asks nothing; what is not given is the first choice above.\n"
    "The alignment may be FASTA, NEXUS or PHYLIP, gzip-compressed or not: its\n"
    "format is found from its first bytes unless --format names it. Options take\n"
    "their values as --seed 17 or --seed=17.\n"
    "\n"
    "  ALIGNMENT, -i FILE read the alignment from FILE (default infile; - reads\n"
    "                     standard input)\n"
    "  -o FILE            write the trees to FILE (default outtree)\n"
    "  --format phylip    PHYLIP, names of exactly 10 characters\n"
    "  --format relaxed   PHYLIP, each name running to the first blank\n"
    "  --format fasta     FASTA, each name running to the first blank after '>'\n"
    "  --format nexus     NEXUS, its DATA or CHARACTERS block of DNA\n"
    "  --interleaved      the PHYLIP file is interleaved (default sequential)\n"
    "  --gap-fifth        '-' is a fifth state (default unknown)\n"
    "  --seed N           0 to 900000000 (default from the clock)\n"
    "  --slow             a SLOW analysis (default FAST)\n"
    "  --bootstrap N      N replicates, 1 to 1000000 (default 0, none)\n"
    "  --keep N           hold at most N equally short trees per replicate, 1 to\n"
    "                     10000 (default 10000); --keep 1 gives one tree each\n"
    "  --quiet            no progress lines; the settings, the bootstrap table and\n"
    "                     the summary stay, with the time the run took\n"
    "  --polish           after each search, subtree moves and reconnections (TBR)\n"
    "                     until none is shorter\n"
    "  --ratchet [N]      --polish, then N rounds of the parsimony ratchet (default:\n"
    "                     until R rounds in a row find no shorter tree, R being 100,\n"
    "                     or 40000 / sequences above 400 sequences, at least 10)\n"
    "  -T, --threads N    run the finish of --polish or --ratchet on N threads, 1 to\n"
    "                     256 (default 1); the trees are the same for every N\n"
    "\n"
    "For example: pxn -i primates.phy --seed 17, as the answers above, or\n"
    "pxn --seed 17 --bootstrap 100 --keep 1 --quiet genes.fasta.gz\n"
    "\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "The manual page (man pxn) has the file formats, every message and what to do\n"
    "about it.\n";

// Before the banner, so that neither the alignment nor the tree file is
// touched.
[[noreturn]] static void end_command_line(int status)
{
    // The flush forces buffered text out, so that ferror also sees a write that fails only now:
    // --help into a full disk exits 1, not 0.
    std::fflush(stdout);
    std::exit(std::ferror(stdout) ? 1 : status);
}

[[noreturn]] static void bad_argument(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A refusal goes to standard error, so that a log of standard output keeps
// nothing of it and a terminal still shows it.
static void bad_argument(const char *fmt, ...)
{
    // Pending standard output goes first, so that the two streams keep their order on a shared
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "pxn: ");
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fprintf(stderr, "\n%s", usage_hint);
    // Callers rely on this not returning: take_format, for one, would otherwise go on to cast k =
    // 4 to an Input_format.
    end_command_line(2);
}

// A number as a script writes it: decimal digits only, nothing around them,
// so that "1e6" or "17x" is refused rather than read as 1 or 17. The range
// is the dialogue's, and so is its wording.
static long whole_number(const char *opt, const std::string &text, long low, long high,
                         const char *note)
{
    // strtoul itself skips blanks and takes a sign, turning '-1' into a huge number, so the
    // characters are checked first. Empty text counts as no number. Leading zeros pass, and base
    // 10 reads '017' as 17.
    bool digits = !text.empty();
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    // strtoul tells overflow from a true largest value only through errno, and success leaves an
    // older ERANGE standing, so it is cleared first.
    errno = 0;
    const unsigned long v = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
    // A note that is not empty turns the lower limit off. With low 1 and the note ' (0 for none)',
    // --bootstrap 0 gives v = 0 and passes, while --keep 0, whose note is empty, is refused.
    // Neither limit may be negative, since both are compared as unsigned.
    if (!digits || errno == ERANGE || v > static_cast<unsigned long>(high) ||
        (v < static_cast<unsigned long>(low) && std::strcmp(note, "") == 0))
        bad_argument("%s wants an integer in the range %ld to %ld inclusive%s, but was given '%s'",
                     opt, low, high, note, text.c_str());
    // v is at most high here, itself a long, so the cast loses nothing.
    return static_cast<long>(v);
}

// The same file by name, or by the file it names now.
static bool same_file(const char *a, const char *b)
{
    // Equal names match even when no such file exists yet, where stat would fail.
    if (std::strcmp(a, b) == 0)
        return true;
    struct stat sa, sb;
    // stat follows symbolic links, so a link to the alignment matches it, and so does a hard link.
    // If either name cannot be looked up the answer is false, as for a tree file not yet created.
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

namespace {

// What CLI11 collects, each option as every value it was given, so that an
// option given twice and an empty value are told apart here.
struct Raw {
    std::vector<std::string> infile, outtree, format, seed, bootstrap, keep, ratchet, threads;
    std::vector<std::string> positional;
    // Occurrences, not yes or no: CLI11 counts each time a flag is seen, which lets flag_once
    // refuse a repeat.
    int interleaved = 0, gap_fifth = 0, slow = 0, polish = 0, quiet = 0;
};

// Binds each option to its field of raw by reference, so raw must stay in place until the parse
// has run.
void declare(CLI::App &app, Raw &raw)
{
    // CLI11's own help is removed, since help_or_version has already dealt with -h and --help.
    app.set_help_flag("");
    // Unknown arguments are collected instead of thrown, for parse to refuse by name.
    app.allow_extras(true);
    const auto value = [&app](const char *name, std::vector<std::string> &into) {
        // One value per occurrence, so in '-i a.phy b.phy' the second name is left for the
        // positional. take_all keeps the values of repeated occurrences, so that a repeat gets as
        // far as once.
        app.add_option(name, into)->allow_extra_args(false)->take_all();
    };
    value("-i", raw.infile);
    value("-o", raw.outtree);
    value("--format", raw.format);
    value("--seed", raw.seed);
    value("--bootstrap", raw.bootstrap);
    value("--keep", raw.keep);
    value("-T,--threads", raw.threads);
    // The value is optional, so a bare --ratchet is valid; the price is that a plain word right
    // after it is taken as its rounds, which command_line sorts out.
    app.add_option("--ratchet", raw.ratchet)->expected(0, 1)->allow_extra_args(false);
    app.add_flag("--interleaved", raw.interleaved);
    app.add_flag("--gap-fifth", raw.gap_fifth);
    app.add_flag("--slow", raw.slow);
    app.add_flag("--polish", raw.polish);
    app.add_flag("--quiet", raw.quiet);
    // A vector rather than one string, so that a second alignment arrives here too and take_files
    // can name both.
    app.add_option("alignment", raw.positional);
}

// CLI11's refusals in this program's words; an option that takes a value
// names itself first in CLI11's message.
void parse(CLI::App &app, int argc, char **argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const std::string what = e.what();
        const std::size_t colon = what.find(':');
        // A message of the form '--seed: 1 required ...' becomes '--seed wants a value'; the text
        // before the colon is the option's name.
        if (what.find("required") != std::string::npos && colon != std::string::npos)
            bad_argument("%s wants a value", what.substr(0, colon).c_str());
        // The message goes in as an argument, not as the format, because it may quote user text
        // that holds a percent sign.
        bad_argument("%s", what.c_str());
    }
    // A '--' that merely ends the options is no error if it turns up among the leftovers.
    for (const std::string &extra : app.remaining())
        if (extra != "--")
            bad_argument("unknown argument '%s'", extra.c_str());
}

// A value kept for the whole run: CLI11's copies go with the parser. A list,
// so that no copy moves when another is added.
const char *kept(const std::string &text)
{
    // A short string can hold its characters inside the object itself, so moving the object would
    // leave a pointer already handed out dangling.
    static std::list<std::string> held;
    held.push_back(text);
    return held.back().c_str();
}

// The one value of an option given at most once; "" when it was given
// empty, fallback when not given at all.
const char *once(CLI::App &app, const char *name, const std::vector<std::string> &values,
                 const char *fallback)
{
    // The parser is asked, not values.size(): command_line may empty raw.ratchet although
    // --ratchet was given, and that must still count as given.
    const std::size_t given = app.count(name);
    if (given > 1)
        bad_argument("%s is given twice", name);
    if (given == 0)
        return fallback;
    return values.empty() ? "" : kept(values.front());
}

void flag_once(const char *name, int count)
{
    if (count > 1)
        bad_argument("%s is given twice", name);
}

// The alignment: -i or the one argument that is no option.
void take_files(CLI::App &app, const Raw &raw, Options *given)
{
    // A null fallback keeps 'not given' apart from 'given empty', which is refused below.
    const char *i = once(app, "-i", raw.infile, nullptr);
    if (i != nullptr && *i == '\0')
        bad_argument("-i wants a file name, but was given ''");
    const char *o = once(app, "-o", raw.outtree, "outtree");
    if (*o == '\0')
        bad_argument("-o wants a file name, but was given ''");
    // The message names both candidates. For '-i a b' they are i and positional[0]; for 'a b',
    // where i is null, they are positional[0] and positional[1].
    if (raw.positional.size() > 1 || (i != nullptr && !raw.positional.empty()))
        bad_argument("the alignment is given twice, as '%s' and as '%s'",
                     i != nullptr ? i : raw.positional[0].c_str(),
                     raw.positional[i != nullptr ? 0 : 1].c_str());
    if (!raw.positional.empty() && raw.positional[0].empty())
        bad_argument("unknown argument ''");
    if (i == nullptr)
        i = raw.positional.empty() ? "infile" : kept(raw.positional[0]);
    // Both pointers stay valid after the parser is gone: each is a string literal or comes from
    // kept.
    given->alignment.name = i;
    given->outtree = o;
    // Trees written over the alignment would lose it.
    if (std::strcmp(i, "-") != 0 && same_file(i, o))
        bad_argument("the alignment '%s' and the tree file '%s' are the same file", i, o);
}

void take_format(CLI::App &app, const Raw &raw, Options *given)
{
    Alignment_source &src = given->alignment;
    const char *format = once(app, "--format", raw.format, nullptr);
    src.options = true;
    src.format_given = format != nullptr;
    // The format field is left alone here; format_given, now false, says that it holds no choice.
    if (format == nullptr)
        return;
    // The position in this list is cast to Input_format, so the order must match that enumeration.
    // The PHYLIP layouts must also stay before the others, since k >= 2 below means a format
    // without an interleaved layout.
    static const char *const names[] = {"phylip", "relaxed", "fasta", "nexus"};
    int k = 0;
    while (k < 4 && std::strcmp(format, names[k]) != 0)
        k++;
    if (k == 4)
        bad_argument("--format wants phylip, relaxed, fasta or nexus, but was given '%s'", format);
    src.format = static_cast<Input_format>(k);
    if (k >= 2 && raw.interleaved > 0)
        bad_argument("--interleaved is a PHYLIP layout; a %s file has none (--format %s)",
                     k == 2 ? "FASTA" : "NEXUS", format);
}

// --polish, or --ratchet with its rounds: a number after it is its rounds.
long take_finish(CLI::App &app, const Raw &raw)
{
    flag_once("--polish", raw.polish);
    // Three outcomes: null when --ratchet is absent, "" when it is bare, otherwise the text of its
    // rounds.
    const char *rounds = once(app, "--ratchet", raw.ratchet, nullptr);
    if (rounds != nullptr && raw.polish > 0)
        bad_argument("--polish and --ratchet are one choice; --ratchet was given after the other");
    if (rounds == nullptr)
        return raw.polish > 0 ? FINISH_POLISH : FINISH_NONE;
    if (*rounds == '\0')
        return RATCHET_BY_SIZE;
    // The lower limit of 1 keeps a round count apart from FINISH_POLISH, which is 0, and from the
    // negative FINISH_NONE and RATCHET_BY_SIZE, as all of them share one long.
    return whole_number("--ratchet", rounds, 1, MAX_RATCHET_ROUNDS, "");
}

void take_answers(CLI::App &app, const Raw &raw, Options *given)
{
    Answers &a = given->answers;
    flag_once("--interleaved", raw.interleaved);
    flag_once("--gap-fifth", raw.gap_fifth);
    flag_once("--slow", raw.slow);
    flag_once("--quiet", raw.quiet);
    a.interleaved = raw.interleaved > 0 ? PXN_TRUE : PXN_FALSE;
    a.fifthstate = raw.gap_fifth > 0 ? PXN_TRUE : PXN_FALSE;
    a.trees = raw.slow > 0 ? SLOW_TREES : FAST_TREES;
    given->quiet = raw.quiet > 0;
    const char *seed = once(app, "--seed", raw.seed, nullptr);
    // whole_number cannot return -1 here, so that value is free to mean no seed given;
    // getparam_answered then keeps the clock's.
    a.seed = seed == nullptr ? -1 : whole_number("--seed", seed, 0, MAX_SEED, "");
    const char *boot = once(app, "--bootstrap", raw.bootstrap, nullptr);
    // 0 is accepted, as RETURN is: no bootstrapping.
    a.bootstraps =
        boot == nullptr ? 0 : whole_number("--bootstrap", boot, 1, MAX_BOOTSTRAPS, " (0 for none)");
    const char *keep = once(app, "--keep", raw.keep, nullptr);
    given->keep = keep == nullptr ? MAX_TREES : whole_number("--keep", keep, 1, MAX_TREES, "");
    a.finish = take_finish(app, raw);
    // -T and --threads are one option to the parser, so '-T 2 --threads 4' counts as given twice.
    const char *threads = once(app, "--threads", raw.threads, nullptr);
    a.threads = threads == nullptr ? 1 : whole_number("--threads", threads, 1, MAX_THREADS, "");
}

// --help and --version stand alone.
void help_or_version(int argc, char **argv)
{
    // Each argument is looked at, even one standing where a value belongs: '-i --help' is refused
    // with '--help stands alone, but was given after '-i''. Returns only when neither option is
    // present.
    for (int k = 1; k < argc; k++) {
        const char *arg = argv[k];
        const bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
        const bool version = std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0;
        if (!help && !version)
            continue;
        // At k == 1 the offender is what follows, argv[2]; further on it is what came first,
        // argv[1].
        if (argc > 2)
            bad_argument(k == 1 ? "%s takes no further argument, but was given '%s'"
                                : "%s stands alone, but was given after '%s'",
                         arg, k == 1 ? argv[2] : argv[1]);
        if (help)
            std::fputs(usage_text, stdout);
        else
            std::printf("pxn %s\n", PXN_VERSION);
        end_command_line(0);
    }
}

} // namespace

bool command_line(int argc, char **argv, Options *given)
{
    // *given is left untouched here, so the caller must not read its answers after false.
    if (argc <= 1)
        return false;
    help_or_version(argc, argv);
    CLI::App app("pxn");
    Raw raw;
    declare(app, raw);
    parse(app, argc, argv);
    // A bare --ratchet before the alignment: CLI11 takes the alignment as
    // its rounds, which begin with a digit.
    if (!raw.ratchet.empty() && !raw.ratchet[0].empty() &&
        !(raw.ratchet[0][0] >= '0' && raw.ratchet[0][0] <= '9')) {
        // The name goes in front because it may not be the only one: '--ratchet a.phy b.phy'
        // becomes two alignments, which take_files refuses in the order typed.
        raw.positional.insert(raw.positional.begin(), raw.ratchet[0]);
        // The parser still counts --ratchet as given, so once now returns "" and take_finish
        // chooses RATCHET_BY_SIZE.
        raw.ratchet.clear();
    }
    take_files(app, raw, given);
    take_format(app, raw, given);
    take_answers(app, raw, given);
    return true;
}
