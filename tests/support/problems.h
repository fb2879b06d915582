// The problems one run of the program showed, reported as one test failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Adds one test failure listing the problems of a run; true if there were any.
inline bool report(const std::string& where, const std::vector<std::string>& problems) {
    if (problems.empty()) {
        return false;
    }
    std::string text;
    for (const std::string& p : problems) {
        text += "\n  - " + p;
    }
    ADD_FAILURE() << where << ":" << text;
    return true;
}
