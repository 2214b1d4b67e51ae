// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Distinct splits with the trees and weight that hold them.
#include <cstdint>
#include <vector>

#include "splits.h"
#include "weight.h"

// Count 0 marks an empty slot. seq numbers the splits in order of first
// appearance.
struct Split_entry {
    Split_key key;
    Weight weight;
    std::uint64_t count; // trees that hold it
    std::uint32_t seq;
};

// Open addressing over the split hashes: 56 bytes a slot, at most 70 % full.
class Split_table {
  public:
    Split_table();
    // Adds weight and count to the split's, a new split first. Returns the
    // split's number: size() - 1 for a new one.
    std::uint32_t add(const Split_key &key, Wide weight, std::uint64_t count);
    const Split_entry *find(const Split_key &key) const;
    // Every split's weight made its count of trees times per_tree.
    void reweigh(std::uint64_t per_tree)
    {
        for (Split_entry &e : slots_)
            e.weight = Weight(static_cast<Wide>(e.count) * per_tree);
    }
    std::uint32_t size() const { return used_; }
    const std::vector<Split_entry> &slots() const { return slots_; }

  private:
    void grow();
    std::vector<Split_entry> slots_;
    std::uint32_t used_ = 0;
};
