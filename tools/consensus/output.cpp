// SPDX-License-Identifier: GPL-3.0-or-later
#include "output.h"

#include <cerrno>
#include <cstring>

#include "newick.h"

// Sends the result to a stream that the first write opens, and ends the run through broken() when
// a write, flush or close fails.
void Output::write(const std::string &text)
{
    if (fp_ == nullptr) {
        fp_ = path_.empty() ? stdout : std::fopen(path_.c_str(), "w");
        if (fp_ == nullptr)
            fail("cannot create %s: %s", path_.c_str(), std::strerror(errno));
    }
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), fp_) != text.size())
        broken();
}

void Output::close()
{
    // A run that wrote nothing still has to create or empty its file.
    if (fp_ == nullptr)
        write("");
    if (std::fflush(fp_) != 0 || std::ferror(fp_))
        broken();
    if (fp_ != stdout && std::fclose(fp_) != 0)
        broken();
    fp_ = nullptr;
}

void Output::broken()
{
    fail("cannot write %s: %s", path_.empty() ? "to standard output" : path_.c_str(),
         std::strerror(errno));
}
