#include "cli/guide/GuideListRow.hpp"

#include <algorithm>

#include "platform/Unicode.hpp"

namespace zandrel {
namespace {

std::string padded(const std::string& text, std::size_t width) {
    const std::size_t length = graphemeCount(text);
    return length >= width ? text : text + std::string(width - length, ' ');
}

}  // namespace

GuideListWidths::GuideListWidths(const std::vector<GuideListRow>& rows)
    : topic(graphemeCount("Topic")), command(graphemeCount("Command")), models(graphemeCount("Models")) {
    for (const auto& row : rows) {
        topic = std::max(topic, graphemeCount(row.topic));
        command = std::max(command, graphemeCount(row.command));
        models = std::max(models, graphemeCount(row.models));
    }
}

std::string GuideListRow::render(const GuideListWidths& widths) const {
    return padded(topic, widths.topic) + "  " + padded(command, widths.command) + "  " +
           padded(models, widths.models) + "  " + title;
}

}  // namespace zandrel
