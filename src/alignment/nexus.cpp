// SPDX-License-Identifier: GPL-3.0-or-later
// NCL is built with its const member functions, and its headers must be
// compiled so too or the link fails.
#define NCL_CONST_FUNCS 1
#include "alignment/nexus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <ncl/ncl.h>

#include "alignment/phylip/reader_state.h"
#include "support/fatal.h"

namespace {

// NCL's reader without its notices: it prints what it reads unless told not
// to, and pxn's output is its own.
class Quiet_reader : public PublicNexusReader {
  public:
    Quiet_reader()
        : PublicNexusReader(NEXUS_TAXA_BLOCK_BIT | NEXUS_CHARACTERS_BLOCK_BIT,
                            NxsReader::IGNORE_WARNINGS)
    {
        SetWarningOutputLevel(NxsReader::SUPPRESS_WARNINGS_LEVEL);
    }
    void statusMessage(const std::string &) const override {}
    void SkippingBlock(NxsString) override {}
    void SkippingDisabledBlock(NxsString) override {}
    void NexusWarn(const std::string &, NxsWarnLevel, file_pos, long, long) override {}
};

// The block pxn reads, with its sizes, parsed at the first pass and kept.
struct Parsed {
    bool done = false;
    Quiet_reader *reader = nullptr;
    const NxsCharactersBlock *block = nullptr;
    long ntax = 0, nchar = 0;
};
Parsed parsed;

[[noreturn]] void see_above(void) { crash("see above"); }

const NxsCharactersBlock *dna_block(const Alignment_source &src, Quiet_reader &reader)
{
    const NxsCharactersBlock *other = nullptr;
    for (unsigned t = 0; t < reader.GetNumTaxaBlocks(); t++) {
        const NxsTaxaBlock *taxa = reader.GetTaxaBlock(t);
        for (unsigned c = 0; c < reader.GetNumCharactersBlocks(taxa); c++) {
            const NxsCharactersBlock *b = reader.GetCharactersBlock(taxa, c);
            const NxsCharactersBlock::DataTypesEnum type = b->GetDataType();
            if (type == NxsCharactersBlock::dna || type == NxsCharactersBlock::rna ||
                type == NxsCharactersBlock::nucleotide)
                return b;
            other = b;
        }
    }
    if (other != nullptr) {
        std::printf("ERROR: the DATA or CHARACTERS block of %s does not hold DNA: its FORMAT\n",
                    src.name);
        std::printf("says DATATYPE=%s, and pxn reads DATATYPE=DNA, RNA or NUCLEOTIDE.\n",
                    NxsCharactersBlock::GetNameOfDatatype(other->GetDataType()));
        see_above();
    }
    std::printf("ERROR: %s holds no DATA or CHARACTERS block with a MATRIX, so it holds no\n",
                src.name);
    std::printf("alignment for pxn to read.\n");
    see_above();
}

void parse(const Alignment_source &src)
{
    if (parsed.done)
        return;
    parsed.reader = new Quiet_reader();
    const std::string text(alignment_bytes(), static_cast<std::size_t>(alignment_size()));
    try {
        parsed.reader->ReadStringAsNexusContent(text);
    } catch (const NxsException &e) {
        // NCL's message says where.
        std::printf("ERROR: %s is not a NEXUS file pxn can read:\n%s\n", src.name, e.nxs_what());
        see_above();
    }
    parsed.block = dna_block(src, *parsed.reader);
    parsed.ntax = static_cast<long>(parsed.block->GetNTaxTotal());
    parsed.nchar = static_cast<long>(parsed.block->GetNCharTotal());
    parsed.done = true;
}

// The IUPAC letter of a set of nucleotides, by its bits A = 1, C = 2, G = 4,
// T = 8.
char iupac(unsigned set)
{
    static const char letter[16] = {'?', 'A', 'C', 'M', 'G', 'R', 'S', 'V',
                                    'T', 'W', 'Y', 'H', 'K', 'D', 'B', 'N'};
    return letter[set & 15U];
}

char base_at(const NxsCharactersBlock *b, unsigned i, unsigned j)
{
    if (b->IsGapState(i, j))
        return '-';
    if (b->IsMissingState(i, j))
        return '?';
    unsigned set = 0;
    for (unsigned k = 0; k < b->GetNumStates(i, j); k++) {
        switch (b->GetState(i, j, k)) {
        case 'A':
        case 'a':
            set |= 1U;
            break;
        case 'C':
        case 'c':
            set |= 2U;
            break;
        case 'G':
        case 'g':
            set |= 4U;
            break;
        default: // T, or U in RNA
            set |= 8U;
            break;
        }
    }
    return iupac(set);
}

} // namespace

void nexus_dims_in(const Alignment_source &src, long *species_ptr, long *sites_ptr)
{
    parse(src);
    *species_ptr = parsed.ntax;
    *sites_ptr = parsed.nchar;
}

// The rows taken so far, kept where a fatal error leaves them reachable.
static Named_rows taken;

Named_rows nexus_read(const Alignment_source &src)
{
    parse(src);
    const NxsCharactersBlock *b = parsed.block;
    Named_rows &r = taken;
    r.n = parsed.ntax;
    r.m = parsed.nchar;
    if (r.n > 0 && r.m > 0) {
        r.names = static_cast<char **>(mymalloc(r.n * static_cast<long>(sizeof(char *))));
        r.rows = static_cast<char **>(mymalloc(r.n * static_cast<long>(sizeof(char *))));
    }
    for (long i = 0; i < r.n && r.m > 0; i++) {
        std::string label = b->GetTaxonLabel(static_cast<unsigned>(i));
        for (char &c : label)
            if (c == ' ')
                c = '_';
        r.names[i] = static_cast<char *>(mymalloc(static_cast<long>(label.size()) + 1));
        std::memcpy(r.names[i], label.c_str(), label.size() + 1);
        r.rows[i] = static_cast<char *>(mymalloc(r.m));
        for (long j = 0; j < r.m; j++)
            r.rows[i][j] = base_at(b, static_cast<unsigned>(i), static_cast<unsigned>(j));
    }
    // The reader leaves the blocks it made to its caller.
    parsed.reader->DeleteBlocksFromFactories();
    delete parsed.reader;
    parsed = Parsed{};
    const Named_rows whole = r;
    r = Named_rows{};
    return whole;
}
