// Text as lines, for the tests that compare files and output line by line.
#pragma once

#include <string_view>
#include <vector>

// The lines of `text`, each with its line break; a last line without one
// is a line too.
inline std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return lines;
}
