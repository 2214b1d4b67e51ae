// SPDX-License-Identifier: GPL-3.0-or-later
#include "split_table.h"

#include "newick.h"

// A hash table with linear probing from the low bits of key.lo. The slot count stays a power of
// two, so that size - 1 works as a mask, and free slots always remain, so that probes end.
Split_table::Split_table() : slots_(std::size_t{1} << 12, Split_entry{{0, 0, 0}, Weight(), 0, 0}) {}

void Split_table::grow()
{
    std::vector<Split_entry> old(slots_.size() * 2, Split_entry{{0, 0, 0}, Weight(), 0, 0});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Split_entry &e : old)
        if (e.count != 0) {
            // The old keys are all distinct, so a free slot is enough and no key is compared.
            std::size_t i = e.key.lo & mask;
            while (slots_[i].count != 0)
                i = (i + 1) & mask;
            slots_[i] = e;
        }
}

std::uint32_t Split_table::add(const Split_key &key, Wide weight, std::uint64_t count)
{
    std::size_t mask = slots_.size() - 1;
    std::size_t i = key.lo & mask;
    while (slots_[i].count != 0) {
        if (slots_[i].key == key) {
            slots_[i].weight = slots_[i].weight.wide() + weight;
            slots_[i].count += count;
            return slots_[i].seq;
        }
        i = (i + 1) & mask;
    }
    // With 4096 slots, 2867 splits fit; the next makes 28680 > 28672 and doubles the table. The
    // slot found above is then stale and is searched for again.
    if (10 * (static_cast<std::size_t>(used_) + 1) > 7 * slots_.size()) {
        grow();
        mask = slots_.size() - 1;
        i = key.lo & mask;
        while (slots_[i].count != 0)
            i = (i + 1) & mask;
    }
    if (used_ == UINT32_MAX)
        fail("more than %u distinct splits", UINT32_MAX - 1);
    // count must not be 0 here, or the slot would still read as empty.
    slots_[i] = Split_entry{key, Weight(weight), count, used_};
    return used_++;
}

const Split_entry *Split_table::find(const Split_key &key) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.lo & mask; slots_[i].count != 0; i = (i + 1) & mask)
        if (slots_[i].key == key)
            return &slots_[i];
    return nullptr;
}
