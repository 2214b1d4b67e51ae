// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/tree_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/fatal.h"
#include "support/files.h"
#include "support/memory.h"

namespace {

enum State : int {
    IDLE,   // not opened yet: outtree is untouched
    DIRECT, // written in place, as clnopen does
    TEMP,   // written under temp_name
    CLOSED, // temp_name closed after a failed write, not yet removed
    DONE,   // put in place, or given up
};

} // namespace

// The signal handler reads these; they change only while the caught signals
// are blocked, so it never sees half an update.
static volatile std::sig_atomic_t state = IDLE;
const char *outtree_name = "outtree";
// outtree_name with ".XXXXXX" and ".partial": beside it, so rename never
// crosses file systems. Made before the signals can look at them.
static char *temp_name = nullptr;
static char *partial_name = nullptr;
static volatile int temp_fd = -1;
static volatile long done_bytes = 0; // the finished replicates' trees
static volatile long done_reps = 0;
static volatile bool had_old = false; // an outtree was there before the run

static FILE *temp_fp = nullptr;

static const int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void hold_signals(sigset_t *before)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : caught)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, before);
}

static void release_signals(const sigset_t *before) { sigprocmask(SIG_SETMASK, before, nullptr); }

// Written in place: a link keeps pointing where the user set it.
static FILE *open_in_place(void)
{
    state = DIRECT;
    return clnopen(outtree_name, "w");
}

static char *name_with(const char *suffix)
{
    const std::size_t len = std::strlen(outtree_name);
    char *name = salloc(static_cast<long>(len + std::strlen(suffix)), "tree file name");
    std::memcpy(name, outtree_name, len);
    std::strcpy(name + len, suffix);
    return name;
}

// A new temporary file beside outtree, on a descriptor above the standard
// streams; -1 when none can be made.
static int make_temporary(void)
{
    std::strcpy(temp_name + std::strlen(outtree_name), ".XXXXXX");
    int fd = mkstemp(temp_name);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // A closed standard stream would otherwise lend its number, and a
        // line meant for stderr would land in the trees.
        const int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
        close(fd);
        fd = moved;
        if (fd < 0)
            unlink(temp_name);
    }
    return fd;
}

FILE *outtree_open(const char *name)
{
    outtree_name = name;
    crash_settle_with(outtree_settle);
    struct stat st;
    const bool exists = lstat(outtree_name, &st) == 0;
    if (exists ? !S_ISREG(st.st_mode) : errno != ENOENT)
        return open_in_place();
    // An old outtree that could not be opened for writing is not replaced
    // either; clnopen then says why, as before.
    if (exists) {
        const int fd = open(outtree_name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return open_in_place();
        close(fd);
    }
    if (temp_name == nullptr) {
        temp_name = name_with(".XXXXXX");
        partial_name = name_with(".partial");
    }
    sigset_t before;
    hold_signals(&before);
    const int fd = make_temporary();
    FILE *fp = fd < 0 ? nullptr : fdopen(fd, "w");
    if (fp == nullptr) {
        // A directory that takes no new file: write in place, as before.
        if (fd >= 0) {
            close(fd);
            unlink(temp_name);
        }
        release_signals(&before);
        return open_in_place();
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    temp_fp = fp;
    temp_fd = fd;
    done_bytes = 0;
    done_reps = 0;
    had_old = exists;
    state = TEMP;
    release_signals(&before);
    return fp;
}

void outtree_replicate_done(FILE *fp)
{
    if (state != TEMP)
        return;
    const long bytes = std::ftell(fp);
    sigset_t before;
    hold_signals(&before);
    done_bytes = bytes;
    done_reps = done_reps + 1;
    release_signals(&before);
}

// Whether what was written reached the disk; a file system that cannot sync
// says EINVAL.
static bool synced(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

void outtree_close(FILE *fp)
{
    if (state != TEMP) {
        clnclose(fp, outtree_name);
        return;
    }
    if (std::ferror(fp))
        crash("file error on file '%s'", outtree_name);
    sigset_t before;
    hold_signals(&before);
    const bool written = std::fflush(fp) == 0 && synced(temp_fd);
    temp_fd = -1;
    temp_fp = nullptr;
    const bool closed = std::fclose(fp) == 0;
    if (!written || !closed) {
        state = CLOSED;
        crash("cannot close file '%s'", outtree_name);
    }
    if (rename(temp_name, outtree_name) != 0) {
        state = CLOSED;
        crash("cannot create file '%s'", outtree_name);
    }
    state = DONE;
    release_signals(&before);
}

void outtree_settle(void)
{
    sigset_t before;
    hold_signals(&before);
    if (state == TEMP) {
        // What follows the finished replicates is one cut short by the error.
        const bool written = std::fflush(temp_fp) == 0 && !std::ferror(temp_fp) &&
                             ftruncate(temp_fd, done_bytes) == 0 && synced(temp_fd);
        const bool closed = std::fclose(temp_fp) == 0;
        temp_fp = nullptr;
        temp_fd = -1;
        state = CLOSED;
        // With no replicate finished there is nothing to put in place of an
        // old file: it stays, as after a signal. Without one, the empty
        // file stands for the run, as it always did.
        const bool nothing_new = done_reps == 0 && had_old;
        if (written && closed && !nothing_new && rename(temp_name, outtree_name) == 0)
            state = DONE;
    }
    if (state == CLOSED) {
        unlink(temp_name);
        state = DONE;
        if (had_old)
            std::printf("The file '%s' was left as it was before the run.\n", outtree_name);
        else
            std::printf("No file '%s' was written.\n", outtree_name);
    }
    release_signals(&before);
}

// ---------------------------------------------------------------------------
// Signals. Only async-signal-safe calls from here on.

namespace {

struct Line {
    char text[8192]; // room for three long file names
    std::size_t len = 0;
    void add(const char *s)
    {
        while (*s != '\0' && len < sizeof text - 1)
            text[len++] = *s++;
    }
    void add(long v)
    {
        char digits[24];
        int k = 0;
        do
            digits[k++] = static_cast<char>('0' + v % 10);
        while ((v /= 10) > 0 && k < 24);
        while (k > 0 && len < sizeof text - 1)
            text[len++] = digits[--k];
    }
};

} // namespace

static const char *signal_name(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGPIPE";
    }
}

extern "C" void outtree_on_signal(int sig)
{
    Line line;
    line.add("pxn: stopped by ");
    line.add(signal_name(sig));
    line.add("; ");
    switch (state) {
    case IDLE:
        line.add("'");
        line.add(outtree_name);
        line.add("' was not touched");
        break;
    case DIRECT:
        line.add("'");
        line.add(outtree_name);
        line.add("' was written in place and may be incomplete");
        break;
    case DONE:
        line.add("'");
        line.add(outtree_name);
        line.add("' was already written");
        break;
    case CLOSED:
    case TEMP:
        line.add(had_old ? "'" : "no '");
        line.add(outtree_name);
        line.add(had_old ? "' was left as it was" : "' was written");
        if (state == TEMP && done_reps > 0 && ftruncate(temp_fd, done_bytes) == 0) {
            const bool moved = rename(temp_name, partial_name) == 0;
            line.add("; the trees of ");
            line.add(done_reps);
            line.add(done_reps == 1 ? " finished replicate are in '"
                                    : " finished replicates are in '");
            line.add(moved ? partial_name : temp_name);
            line.add("'");
        } else {
            unlink(temp_name);
            line.add(done_reps > 0 ? "; the finished replicates' trees could not be kept"
                                   : "; no replicate had finished");
        }
        state = DONE;
        break;
    }
    line.add("\n");
    if (write(STDERR_FILENO, line.text, line.len) < 0) {
        // nowhere left to say it
    }

    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + sig);
}

void outtree_catch_signals(void)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = outtree_on_signal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : caught)
        sigaddset(&sa.sa_mask, sig);
    for (const int sig : caught) {
        struct sigaction old;
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
}
