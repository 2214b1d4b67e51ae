// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the result goes.
#include <cstdio>
#include <string>

// Standard output, or the file of -o, opened only once there is something
// to write, so that a failed run leaves the file as it was.
class Output {
  public:
    explicit Output(const std::string &path) : path_(path) {}
    void write(const std::string &text);
    // Flushes and closes; any write that failed ends the run.
    void close();

  private:
    [[noreturn]] void broken();
    std::string path_;
    std::FILE *fp_ = nullptr;
};
