// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The leaves of every distinct split, held as bits, by the split's number.
#include <cstddef>
#include <cstdint>
#include <vector>

class Split_sets {
  public:
    explicit Split_sets(long n = 0) { reset(n); }
    // No split, each to be of n leaves.
    void reset(long n)
    {
        words_ = static_cast<std::size_t>((n + 63) / 64);
        bits_.clear();
    }
    std::size_t size() const { return words_ == 0 ? 0 : bits_.size() / words_; }
    // The next split's bits, all clear.
    std::uint64_t *add()
    {
        bits_.resize(bits_.size() + words_, 0);
        return bits_.data() + bits_.size() - words_;
    }
    const std::uint64_t *of(std::uint32_t seq) const { return bits_.data() + seq * words_; }
    // Split seq's leaves, in increasing order.
    void leaves(std::uint32_t seq, std::vector<std::int32_t> &out) const;

  private:
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

inline void set_bit(std::uint64_t *bits, long i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }
inline bool has_bit(const std::uint64_t *bits, long i) { return (bits[i / 64] >> (i % 64)) & 1; }
