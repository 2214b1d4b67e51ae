// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/text.h"

#include <cctype>
#include <cstring>

// Unequal lengths settle the answer first, so one index can then walk both strings.
long cistrcmp(const char *s1, const char *s2)
{
    const std::size_t len = std::strlen(s1);
    if (len != std::strlen(s2))
        return 1;
    // tolower is undefined for negative values other than EOF, hence the casts.
    for (std::size_t i = 0; i < len; i++)
        if (std::tolower(static_cast<unsigned char>(s1[i])) !=
            std::tolower(static_cast<unsigned char>(s2[i])))
            return 1;
    return 0;
}
