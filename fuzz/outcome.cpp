// SPDX-License-Identifier: GPL-3.0-or-later
#include "outcome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Captures standard output in a memory stream and judges the text when the process exits.
// outcome_begin comes first: it points stdout at the stream, which keeps its buffer and length in
// out_buf and out_len, and registers the exit handler. outcome_normal_end sets a flag that makes
// the handler return at once. Otherwise the handler cuts the text from the back, report first,
// then message, and passes both remaining parts to the caller's check.
static char *out_buf = nullptr;
static std::size_t out_len = 0;
static Fatal_check fatal_check = nullptr;
static bool normal_end = false;

std::string_view outcome_text(void)
{
    // The stream updates out_buf and out_len only on a flush; later output may move the buffer and
    // leave this view dangling.
    std::fflush(stdout);
    return out_buf == nullptr ? std::string_view() : std::string_view(out_buf, out_len);
}

void outcome_refuse(const char *why)
{
    const std::string_view text = outcome_text();
    std::fprintf(stderr, "refused: %s\n--- output (%zu bytes) ---\n", why, text.size());
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fprintf(stderr, "\n--- end ---\n");
    std::abort();
}

bool take(std::string_view &s, std::string_view literal)
{
    if (s.substr(0, literal.size()) != literal)
        return false;
    s.remove_prefix(literal.size());
    return true;
}

bool take_number(std::string_view &s)
{
    // Parsing a copy leaves s untouched on failure: " -x" returns false with its blank and sign
    // still there.
    std::string_view t = s;
    while (take(t, " ")) {
    }
    take(t, "-");
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9')
        digits++;
    if (digits == 0)
        return false;
    t.remove_prefix(digits);
    s = t;
    return true;
}

// "\nEnding at: " and ctime's 25 characters ("Wed Dec 30 05:55:22 2026\n"),
// then the empty last line.
static bool take_report_from_end(std::string_view &s)
{
    constexpr std::string_view head = "\nEnding at: ";
    constexpr std::size_t tail = head.size() + 25 + 1;
    if (s.size() < tail || s.substr(s.size() - tail, head.size()) != head)
        return false;
    const std::string_view stamp = s.substr(s.size() - 25 - 1, 25 + 1);
    if (stamp[24] != '\n' || stamp[25] != '\n' || stamp[13] != ':' || stamp[16] != ':')
        return false;
    s.remove_suffix(tail);
    return true;
}

static void check_at_exit(void)
{
    if (normal_end)
        return;
    std::string_view s = outcome_text();
    // crash: "\nFATAL ERROR: " message "\n", then cleanup's "\n" and report.
    if (!take_report_from_end(s) || !s.ends_with("\n"))
        outcome_refuse("the run ended without the end-of-run report");
    s.remove_suffix(1);
    constexpr std::string_view fatal = "\nFATAL ERROR: ";
    // The last match is taken, so an earlier occurrence stays in the part before the message.
    const std::size_t at = s.rfind(fatal);
    if (at == std::string_view::npos)
        outcome_refuse("the run ended early without a fatal message");
    if (!fatal_check(s.substr(0, at), s.substr(at + fatal.size())))
        outcome_refuse("a fatal message that no error of the program prints");
}

void outcome_begin(Fatal_check check)
{
    fatal_check = check;
    FILE *mem = open_memstream(&out_buf, &out_len);
    if (mem == nullptr)
        std::abort();
    stdout = mem;
    std::atexit(check_at_exit);
}

void outcome_normal_end(void)
{
    normal_end = true;
    std::exit(0);
}
