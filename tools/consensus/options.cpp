// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "pxn_version.h"

namespace {

// Turns argv into an Options, or ends the run. parse_args has refuse_odd_values turn away the
// forms that CLI11 would read another way, lets CLI11 fill the fields, and then has check_together
// refuse options that clash and an output that is also an input. check_input is a separate, later
// step, because argv alone does not tell whether the input is tallies. A refusal goes through
// usage_error, which does not return, so code after a check can rely on it having passed.
const char USAGE[] = "usage: pxn-consensus [OPTION]... TREEFILE | TALLY...\n";

} // namespace

// The line end is added here, so fmt comes without one.
void usage_error(const char *fmt, ...)
{
    std::fputs("pxn-consensus: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\n%sTry 'pxn-consensus --help' for more information.\n", USAGE);
    std::exit(2);
}

namespace {

void print_help(void)
{
    std::fputs(USAGE, stdout);
    std::fputs(
        "Reads the Newick trees of TREEFILE (pxn's outtree, for instance; - for standard\n"
        "input), all over the same leaves, rooted or not, and writes one tree in Newick\n"
        "form, from the first leaf of the first tree. In place of TREEFILE it reads one or\n"
        "more tallies of such files (made by --tally, one after another in each file):\n"
        "every option then writes what it writes for all their trees at once.\n"
        "\n"
        "  (no option)        the strict consensus: the splits found in every tree\n"
        "  --majority         the majority-rule consensus: the splits found in more than\n"
        "                     half of the trees, each labelled with its support in percent\n"
        "  --min-support P    the splits found in more than P percent of the trees\n"
        "                     (50 <= P < 100), labelled likewise\n"
        "  --greedy           after those, every other split in order of support (ties:\n"
        "                     the one seen first), kept if it fits all the splits kept\n"
        "  --support-on FILE  every tree of FILE in turn, each of its splits labelled with\n"
        "                     its support in the trees of TREEFILE\n"
        "  --distinct         instead of a consensus, every distinct tree of TREEFILE once,\n"
        "                     as written, in order: a tree met again under another rooting\n"
        "                     or order of its leaves is left out\n"
        "  --splits           instead of a tree, one line per split found: the number of\n"
        "                     trees that hold it, its support in percent and the leaves on\n"
        "                     its side without the first leaf\n"
        "  --tally            instead of a tree, a tally of TREEFILE: its leaves, its trees\n"
        "                     and replicates, and every split with the trees that hold it\n"
        "                     and its summed weight (without --report the file is one\n"
        "                     replicate: each of its k trees counts 1/k)\n"
        "  --report FILE      FILE is pxn's standard output of the bootstrap run that wrote\n"
        "                     TREEFILE: each of the k trees of a replicate counts 1/k, so\n"
        "                     that every replicate weighs the same. Without it every tree\n"
        "                     counts 1, and a replicate that found 3 trees counts 3 times.\n"
        "  -o, --output FILE  write to FILE instead of standard output\n"
        "  -h, --help         show this help and exit\n"
        "  -V, --version      show the version and exit\n"
        "\n"
        "An option's value follows it, as --report FILE or --report=FILE.\n"
        "Support is rounded to the nearest percent, a half up. Exit status: 0 on success,\n"
        "1 for input that cannot be read or is wrong, 2 for a wrong command line.\n",
        stdout);
}

// The same file under any name, through links too: -o would empty an input
// before it is read.
void refuse_overwrite(const std::string &output, const std::string &input, const char *what)
{
    struct stat in_st, out_st;
    // A stat that fails, as for an output that does not exist yet, leaves nothing to overwrite.
    // Device and inode are compared together because inode numbers repeat from one file system to
    // another.
    if (!output.empty() && !input.empty() && stat(input.c_str(), &in_st) == 0 &&
        stat(output.c_str(), &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino)
        usage_error("-o %s would overwrite %s", output.c_str(), what);
}

[[noreturn]] void print_and_exit(void (*print)())
{
    print();
    // Help that could not be written, on a full disk for instance, must not exit with 0: the flush
    // brings out a pending error, and ferror still knows of an earlier one.
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

void print_version() { std::printf("pxn-consensus %s\n", PXN_VERSION); }

double min_support_of(const std::string &v)
{
    char *end = nullptr;
    errno = 0;
    const double p = std::strtod(v.c_str(), &end);
    // An empty string leaves end on its terminator, so it needs its own test; '60%' stops at the
    // '%'. The range is tested as a negated conjunction so that 'nan', for which both comparisons
    // are false, is refused too. 50 passes, 100 does not.
    if (v.empty() || *end != '\0' || errno != 0 || !(p >= 50.0 && p < 100.0))
        usage_error("--min-support wants a percentage from 50 up to but not including 100, not "
                    "'%s'",
                    v.c_str());
    return p;
}

// FLAGS and VALUED repeat the names registered in parse_with_cli11 and must change with them: an
// option missing here slips past refuse_odd_values.
const std::set<std::string> FLAGS = {"-h",        "--help",     "-V",
                                     "--version", "--majority", "--greedy",
                                     "--splits",  "--distinct", "--tally"};
const std::set<std::string> VALUED = {"--min-support", "--support-on", "--report", "-o",
                                      "--output"};

// What the parser would take another way: --flag=value, --option= with
// nothing after '=' (CLI11 would take the next argument as its value), an
// option without a value at the end. Refused in this program's words, the
// option as the command line gives it.
void refuse_odd_values(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        // Only a long option is cut at '='. Otherwise eq is npos and name is the whole argument;
        // npos + 1 wraps to 0, which is not the size of any named option, so the tests for nothing
        // after '=' stay false.
        const std::size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        if (FLAGS.count(name) != 0 && eq != std::string::npos)
            usage_error("option '%s' takes no value", name.c_str());
        // The empty string fails in min_support_of, which gives the message about the range and
        // does not return.
        if (name == "--min-support" && eq + 1 == arg.size())
            min_support_of("");
        // The i++ steps over the value, so that one spelled like an option is not examined as one.
        // With argc 3 and --report at 1, 2 >= 3 is false and argument 2 is skipped; with argc 2, 2
        // >= 2 ends the run.
        if (VALUED.count(name) != 0 &&
            (eq + 1 == arg.size() || (eq == std::string::npos && i++ + 1 >= argc)))
            usage_error("option '%s' needs a value", name.c_str());
    }
}

// The options by name, read by CLI11: --opt=value and --opt value alike.
void parse_with_cli11(int argc, char **argv, Options &o)
{
    CLI::App app;
    // Removes CLI11's built-in help flag, whose names would clash with the -h,--help added below.
    app.set_help_flag();
    bool help = false, version = false;
    // Kept as text so that min_support_of judges it, not CLI11's own number conversion.
    std::string min_support;
    // An option given twice keeps its last value, where CLI11 would otherwise report an error.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    const std::pair<const char *, bool *> flags[] = {
        {"-h,--help", &help},    {"-V,--version", &version}, {"--majority", &o.majority},
        {"--greedy", &o.greedy}, {"--splits", &o.splits},    {"--distinct", &o.distinct},
        {"--tally", &o.tally}};
    for (const auto &[names, b] : flags)
        app.add_flag(names, *b)->disable_flag_override();
    app.add_option("--min-support", min_support)->multi_option_policy(last);
    app.add_option("--support-on", o.support_on)->multi_option_policy(last);
    app.add_option("--report", o.report)->multi_option_policy(last);
    app.add_option("-o,--output", o.output)->multi_option_policy(last);
    app.add_option("TREEFILE", o.inputs);
    // Unknown options are gathered in remaining() instead of being thrown, so that the loop after
    // the parse can name them in this program's words.
    app.allow_extras();
    refuse_odd_values(argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        usage_error("%s", e.what());
    }
    for (const std::string &extra : app.remaining())
        if (extra != "--")
            usage_error("unknown option '%s'", extra.c_str());
    // Comes before the range check below, so that --help together with '--min-support 10' still
    // prints the help.
    if (help)
        print_and_exit(print_help);
    if (version)
        print_and_exit(print_version);
    // When the option is not given, min_support stays at -1, which labels() reads as no threshold.
    if (app.count("--min-support") > 0)
        o.min_support = min_support_of(min_support);
}

void check_together(const Options &o)
{
    for (const std::string &input : o.inputs)
        refuse_overwrite(o.output, input, o.inputs.size() > 1 ? "an input" : "TREEFILE");
    refuse_overwrite(o.output, o.report, "the --report file");
    refuse_overwrite(o.output, o.support_on, "the --support-on file");
    if (!o.support_on.empty() && (o.labels() || o.splits))
        usage_error("--support-on goes with neither --majority, --min-support, --greedy nor "
                    "--splits");
    if (o.splits && o.labels())
        usage_error("--splits goes with neither --majority, --min-support nor --greedy");
    if (o.distinct && (o.labels() || o.splits || !o.support_on.empty() || !o.report.empty()))
        usage_error("--distinct goes with no other choice of output, nor --report");
    // --distinct with --tally is caught only here, since the check above does not look at tally.
    // --report is let through, as it decides the weights of a tally.
    if (o.tally && (o.labels() || o.splits || !o.support_on.empty() || o.distinct))
        usage_error("--tally goes with no other choice of output");
}

} // namespace

Options parse_args(int argc, char **argv)
{
    Options o;
    parse_with_cli11(argc, argv, o);
    if (o.inputs.empty())
        usage_error("no TREEFILE given");
    o.input = o.inputs[0];
    check_together(o);
    return o;
}

void check_input(const Options &o, bool tallies)
{
    if (!tallies && o.inputs.size() > 1)
        usage_error("one TREEFILE only, not '%s' and '%s'", o.inputs[0].c_str(),
                    o.inputs[1].c_str());
    if (tallies && !o.report.empty())
        usage_error("--report goes with a TREEFILE, not with tallies, which hold their weights");
    if (tallies && o.distinct)
        usage_error("--distinct reads a TREEFILE, not tallies");
}
