/*
 * Searches kItemTable by kind, name or notification type, and adds up counts per kind. A new row
 * there is found by each lookup and offered as a choice with no change here.
 */
#include "output/item_table.h"

#include <algorithm>
#include <stdexcept>

namespace fstool {

const ItemRow& RowOf(ItemKind kind) {
    for (const ItemRow& row : kItemTable) {
        if (row.kind == kind) return row;
    }
    // A missing row is a mistake in the program; unknown names and types from outside give nullopt
    // instead.
    throw std::logic_error("an item kind without a row");
}

std::optional<int> QueryTypeOfName(std::string_view name) {
    if (name == kAllItemsName) return GET_USERDATA_INFO_ALL;
    for (const ItemRow& row : kItemTable) {
        if (name == row.name) return row.type;
    }
    return std::nullopt;
}

std::optional<ItemKind> KindOfNotification(std::int32_t type) {
    for (const ItemRow& row : kItemTable) {
        if (type == row.type) return row.kind;
    }
    return std::nullopt;
}

std::vector<std::string> ItemTypeChoices() {
    std::vector<std::string> choices;
    for (const ItemRow& row : kItemTable) choices.emplace_back(row.name);
    choices.emplace_back(kAllItemsName);
    return choices;
}

void CountItem(ItemCounts& counts, ItemKind kind, int n) {
    // Appending only unseen kinds keeps first-appearance order: Time 1, Outputs 2, Time 3 ends as
    // Time 4, Outputs 2.
    const auto found = std::find_if(counts.begin(), counts.end(),
                                    [kind](const auto& entry) { return entry.first == kind; });
    if (found == counts.end()) {
        counts.emplace_back(kind, n);
    } else {
        found->second += n;
    }
}

}  // namespace fstool
