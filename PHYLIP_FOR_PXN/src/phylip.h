#pragma once
// Lower layer of the alignment reader: its state and character-level helpers.
#include <cstdio>

typedef char naym[20];
typedef char **sequence;

extern FILE *infile;
extern long spp;
extern long chars;
extern bool interleaved;
extern sequence y;
extern naym *nayme;

void inputnumbers(long *spp_p, long *chars_p);
void initname(long i);
int eoff(FILE *f);
int eoln(FILE *f);
void uppercase(char *ch);
void *mymalloc(long x);
void odd_malloc(long x);
void memerror(void);
[[noreturn]] void exxit(int exitcode);
