// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/text.h"

// Checks a string comparison that ignores case: it gives 0 for equal strings and 1 for different
// ones in either order, so the result carries no ordering, and line endings count as characters.
TEST(Text, CistrcmpIsAnEqualityTestIgnoringCase)
{
    struct Case {
        const char *s1, *s2;
        long want;
    };
    const Case cases[] = {{"s\n", "S\n", 0},   {"S", "S\n", 1}, {"", "", 0},      {"I\n", "S\n", 1},
                          {"ab", "AB", 0},     {"ab", "ba", 1}, {"S\n", "S", 1},  {"\n", "\n", 0},
                          {"S\r\n", "S\n", 1}, {"a", "", 1},    {"AbC", "aBc", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.s1 << "\" vs \"" << c.s2 << '"');
        EXPECT_EQ(cistrcmp(c.s1, c.s2), c.want);
    }
}
