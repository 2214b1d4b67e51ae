// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Distinct splits with the trees and weight that hold them.
#include <cstdint>
#include <vector>

#include "splits.h"

// Count 0 marks an empty slot. seq numbers the splits in order of first
// appearance.
struct Split_entry {
    Split_key key;
    double weight;
    std::uint32_t count;
    std::uint32_t seq;
};

// Open addressing over the split hashes: 40 bytes a slot, at most 70 % full.
class Split_table {
  public:
    Split_table();
    void add(const Split_key &key, double weight);
    const Split_entry *find(const Split_key &key) const;
    std::uint32_t size() const { return used_; }
    const std::vector<Split_entry> &slots() const { return slots_; }

  private:
    void grow();
    std::vector<Split_entry> slots_;
    std::uint32_t used_ = 0;
};
