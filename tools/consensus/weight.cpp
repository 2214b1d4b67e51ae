// SPDX-License-Identifier: GPL-3.0-or-later
#include "weight.h"

#include <algorithm>

// Converts unsigned 128-bit numbers to decimal text and back, the parser accepting exactly the
// form the writer gives.
std::string wide_text(Wide w)
{
    std::string s;
    do {
        s += static_cast<char>('0' + static_cast<int>(w % 10));
        w /= 10;
    } while (w != 0);
    std::reverse(s.begin(), s.end());
    return s;
}

bool wide_of(const std::string &text, Wide &w)
{
    const Wide most = ~static_cast<Wide>(0);
    w = 0;
    // 2^128 - 1 has 39 digits; "0" passes but "07" does not.
    if (text.empty() || text.size() > 39 || (text.size() > 1 && text[0] == '0'))
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto d = static_cast<unsigned>(c - '0');
        // Tested before multiplying, as w * 10 + d would wrap silently past 2^128 - 1.
        if (w > (most - d) / 10)
            return false;
        w = w * 10 + d;
    }
    return true;
}
