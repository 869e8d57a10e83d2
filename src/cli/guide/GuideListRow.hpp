#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zandrel {

struct GuideListRow;

// Column widths of the text topic list, in characters, never narrower than the headers.
struct GuideListWidths {
    std::size_t topic = 0;
    std::size_t command = 0;
    std::size_t models = 0;

    explicit GuideListWidths(const std::vector<GuideListRow>& rows);
};

// One line of the text topic list.
struct GuideListRow {
    std::string topic;
    std::string command;
    std::string models;
    std::string title;

    // Topic, command and models padded to their widths, then the title, two blanks apart.
    std::string render(const GuideListWidths& widths) const;
};

}  // namespace zandrel
