# SPDX-License-Identifier: GPL-3.0-or-later
# phangorn (R, Debian r-cran-phangorn) as a black-box peer of pxn's
# finishing search: its parsimony ratchet and its climb, on one PHYLIP
# alignment, one core, gaps read as unknown (any state) as pxn's default.
#
#   Rscript bench/phangorn.R check [-d DATA_DIR] NAME ...
#   Rscript bench/phangorn.R pratchet|optim [-d DATA_DIR] ALIGNMENT SEED [TREE_OUT]
#   Rscript bench/phangorn.R score [-d DATA_DIR] ALIGNMENT TREES
#
# ALIGNMENT is DATA_DIR/NAME.phy for a bare NAME, else a path; DATA_DIR is
# ../shared/data beside the repository by default. The alignment is PHYLIP
# with names of exactly 10 characters, sequential (the layout of the files
# in DATA_DIR). phangorn's phyDat(type = "DNA") reads '-' and '?' as
# a c g t, any state, as pxn does without --gap-fifth; 'O' (pxn's other
# gap letter) is read as '-' and 'X' as 'N'.
#
# check    scores DATA_DIR/NAME.best_gapmissing.tre with phangorn's
#          parsimony() (Fitch) and compares it with the "gap missing"
#          length in DATA_DIR/README.md; exits 1 on a difference.
# pratchet pratchet(data) with phangorn's defaults (its start: the FastME
#          OLS tree of Hamming distances climbed by optim.parsimony; NNI
#          and SPR; at least 100 rounds, ended after 10 without a shorter
#          tree, at most 1000), after set.seed(SEED); trace = 4 only
#          makes it print more.
# optim    optim.parsimony(random.addition(data), data) (NNI and SPR
#          moves until none is shorter), after set.seed(SEED).
# score    parsimony() of every tree in the Newick file TREES.
#
# A run prints phangorn's own progress lines and, each on a line of its own:
#   trace SECONDS LENGTH   each time the shortest length met falls, from
#                          phangorn's own trace output, stamped as printed:
#                          each NNI and SPR pass of optim.parsimony and of
#                          pratchet's climb from its start tree, then
#                          "Best pscore so far" after each ratchet round
#   final LENGTH SECONDS   parsimony() of the tree returned, on the whole
#                          alignment, and the time the run took
# SECONDS count from the epoch time in $PHANGORN_T0 when it is set (as
# bench/phangorn.sh sets it just before it starts R), else from the start
# of this script. The tree returned is written to TREE_OUT when given.

t_script <- as.numeric(Sys.time())
t0 <- suppressWarnings(as.numeric(Sys.getenv("PHANGORN_T0", "")))
if (is.na(t0)) t0 <- t_script
elapsed <- function() as.numeric(Sys.time()) - t0
say <- function(...) {
    cat(..., sep = "")
    flush(stdout())
}

usage <- function() {
    cat("usage: Rscript bench/phangorn.R check [-d DATA_DIR] NAME ...\n",
        "       Rscript bench/phangorn.R pratchet|optim [-d DATA_DIR] ALIGNMENT SEED [TREE_OUT]\n",
        "       Rscript bench/phangorn.R score [-d DATA_DIR] ALIGNMENT TREES\n", sep = "", file = stderr())
    quit(status = 2)
}

args <- commandArgs(TRUE)
if (length(args) < 2L) usage()
command <- args[1]
args <- args[-1]
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
data_dir <- file.path(dirname(normalizePath(script)), "..", "..", "shared", "data")
if (args[1] == "-d") {
    if (length(args) < 3L) usage()
    data_dir <- args[2]
    args <- args[-(1:2)]
}

suppressPackageStartupMessages(library(phangorn))

alignment_path <- function(name) {
    if (grepl("/", name, fixed = TRUE) || file.exists(name)) name else file.path(data_dir, paste0(name, ".phy"))
}

# PHYLIP, sequential: a header "n m", then for each sequence a 10-character
# name and its bases, on as many lines as they take. Blanks and digits
# among the bases are dropped, as pxn drops them.
read_phylip <- function(path) {
    lines <- readLines(path, warn = FALSE)
    lines <- sub("\r$", "", lines)
    dims <- as.integer(strsplit(trimws(lines[1]), "[[:space:]]+")[[1]])
    n <- dims[1]
    m <- dims[2]
    rest <- lines[-1]
    rest <- rest[nzchar(trimws(rest))]
    names <- character(n)
    seqs <- character(n)
    k <- 1L
    for (i in seq_len(n)) {
        if (k > length(rest)) stop(path, ": only ", i - 1L, " of ", n, " sequences")
        names[i] <- trimws(substr(rest[k], 1L, 10L))
        s <- gsub("[[:space:][:digit:]]", "", substring(rest[k], 11L))
        k <- k + 1L
        while (nchar(s) < m && k <= length(rest)) {
            s <- paste0(s, gsub("[[:space:][:digit:]]", "", rest[k]))
            k <- k + 1L
        }
        if (nchar(s) != m) stop(path, ": sequence ", names[i], " has ", nchar(s), " bases, not ", m)
        seqs[i] <- s
    }
    chars <- do.call(rbind, strsplit(tolower(seqs), "", fixed = TRUE))
    chars[chars == "o"] <- "-"
    chars[chars == "x"] <- "n"
    rownames(chars) <- names
    # phangorn's default DNA contrast: '-' and '?' as a c g t (any state).
    data <- phyDat(chars, type = "DNA")
    contrast <- attr(data, "contrast")
    gap <- match("-", attr(data, "allLevels"))
    if (!all(contrast[gap, ] == 1)) stop("phangorn does not read '-' as any state here")
    data
}

fitch_length <- function(tree, data) {
    as.integer(round(parsimony(tree, data, method = "fitch")))
}

readme_best <- function(name) {
    readme <- readLines(file.path(data_dir, "README.md"), warn = FALSE)
    row <- grep(paste0("^\\| ", name, " \\| [0-9]+"), readme, value = TRUE)
    if (length(row) != 1L) return(NA_integer_)
    as.integer(sub(" .*", "", trimws(strsplit(row, "|", fixed = TRUE)[[1]][3])))
}

# Listens to phangorn's own progress lines as they are printed: base's
# print() and cat() are traced so that each such line is stamped with the
# time; phangorn's code runs unchanged.
best_so_far <- Inf
# pratchet's climbs after its start are on resampled weights or start from
# them: only those of the start (before its first "Best pscore so far") and
# all of optim.parsimony's are followed.
follow_climbs <- TRUE
note <- function(len) {
    len <- as.numeric(len)
    if (!is.na(len) && len < best_so_far - 1e-8) {
        best_so_far <<- len
        say(sprintf("trace %.3f %d\n", elapsed(), as.integer(round(len))))
    }
}
listen <- function() {
    suppressMessages({
        trace("print", print = FALSE, where = baseenv(), tracer = quote(
            if (is.character(x) && length(x) == 1L && startsWith(x, "Best pscore so far: ")) {
                follow_climbs <<- FALSE
                note(sub("Best pscore so far: ", "", x, fixed = TRUE))
            }))
        trace("cat", print = FALSE, where = baseenv(), tracer = quote({
            a <- list(...)
            if (follow_climbs && length(a) >= 4L && is.character(a[[1]]) &&
                startsWith(a[[1]], "optimize topology")) {
                note(a[[2]])
                note(a[[4]])
            }
        }))
    })
}

if (command == "check") {
    failed <- FALSE
    for (name in args) {
        data <- read_phylip(alignment_path(name))
        tree <- read.tree(file.path(data_dir, paste0(name, ".best_gapmissing.tre")))
        len <- fitch_length(tree, data)
        known <- readme_best(name)
        same <- !is.na(known) && len == known
        if (!same) failed <- TRUE
        say(sprintf("%s: parsimony() of %s.best_gapmissing.tre = %d, README.md: %s, %s\n", name, name,
                    len, ifelse(is.na(known), "?", known), ifelse(same, "same", "DIFFERENT")))
    }
    quit(status = if (failed) 1 else 0)
} else if (command == "score") {
    if (length(args) != 2L) usage()
    data <- read_phylip(alignment_path(args[1]))
    trees <- read.tree(args[2])
    if (inherits(trees, "phylo")) trees <- list(trees)
    lens <- vapply(trees, fitch_length, integer(1), data = data)
    counts <- table(lens)
    say(sprintf("score %d tree%s: %s\n", length(lens), ifelse(length(lens) == 1L, "", "s"),
                paste(sprintf("%s x %d", names(counts), as.integer(counts)), collapse = ", ")))
} else if (command %in% c("pratchet", "optim")) {
    if (length(args) < 2L || length(args) > 3L) usage()
    path <- alignment_path(args[1])
    seed <- as.integer(args[2])
    out <- if (length(args) == 3L) args[3] else NA
    data <- read_phylip(path)
    say(sprintf("# phangorn %s, %s, %s (%d sequences, %d site patterns), seed %d, read in %.2f s\n",
                packageVersion("phangorn"), command, basename(path), length(data), attr(data, "nr"),
                seed, elapsed()))
    set.seed(seed)
    listen()
    if (command == "pratchet") {
        # trace = 4: the start's climb prints each NNI and SPR pass
        # (optim.parsimony's trace 2), the rounds "Best pscore so far".
        tree <- pratchet(data, trace = 4)
    } else {
        start <- random.addition(data)
        note(attr(start, "pscore"))
        tree <- optim.parsimony(start, data, trace = 2)
    }
    suppressMessages({
        untrace("print", where = baseenv())
        untrace("cat", where = baseenv())
    })
    len <- fitch_length(tree, data)
    if (len != best_so_far) say(sprintf("# the trace ended at %s, the tree returned is %d\n", best_so_far, len))
    say(sprintf("final %d %.2f\n", len, elapsed()))
    if (!is.na(out)) write.tree(tree, out)
} else {
    usage()
}
