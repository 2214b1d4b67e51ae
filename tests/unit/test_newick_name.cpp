// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "support/newick_name.h"

// The counted form, as pxn-consensus writes names it read: any byte may be
// in them, a NUL among them, and only the blanks at the end go.
TEST(NewickName, CountedNamesKeepEveryByteButTheTrailingBlanks)
{
    struct Case {
        std::string name, written;
    };
    const Case cases[] = {{std::string("a\0b", 3), std::string("'a\0b'", 5)},
                          {"tail   ", "tail"},
                          {"   ", ""},
                          {"a ' b  ", "'a '' b'"},
                          {"x\x7f", "'x\x7f'"},
                          {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        std::string out(2 * c.name.size() + 3, '#');
        const long len = newick_name_of(c.name.data(), static_cast<long>(c.name.size()), &out[0]);
        EXPECT_EQ(out.substr(0, static_cast<std::size_t>(len)), c.written);
        EXPECT_EQ(out[static_cast<std::size_t>(len)], '\0');
    }
}
