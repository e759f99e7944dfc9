// The user-data items the tool knows, in one table: each kind's --type name,
// its tag, and the library's query and notification type. Every name, tag,
// type and command-line choice of the tool comes from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framescope.h"

namespace fstool {

enum class ItemKind { Time, Item0001, ItemFEDA, ItemFED9, Outputs };

struct ItemRow {
    ItemKind kind;
    const char* name;  // the --type name and the key of JSON item counts
    const char* tag;   // the item's tag in hexadecimal
    int type;          // GET_USERDATA_INFO_*: the query type and the notification type
};

// In the order of the library's query types.
inline constexpr std::array<ItemRow, 5> kItemTable{{
    {ItemKind::Time, "time", "fed3", GET_USERDATA_INFO_TIME},
    {ItemKind::Item0001, "0001", "0001", GET_USERDATA_INFO_0001},
    {ItemKind::ItemFEDA, "feda", "feda", GET_USERDATA_INFO_FEDA},
    {ItemKind::ItemFED9, "fed9", "fed9", GET_USERDATA_INFO_FED9},
    {ItemKind::Outputs, "lpr", "fed5", GET_USERDATA_INFO_LPR},
}};

// The --type name that asks for every item.
inline constexpr const char* kAllItemsName = "all";

const ItemRow& RowOf(ItemKind kind);
inline const char* KindName(ItemKind kind) { return RowOf(kind).name; }
inline const char* KindTag(ItemKind kind) { return RowOf(kind).tag; }

// The query type of a --type name (kAllItemsName: every type); nullopt if unknown.
std::optional<int> QueryTypeOfName(std::string_view name);
// The kind that a notification of this type carries; nullopt for a type the
// tool does not know.
std::optional<ItemKind> KindOfNotification(std::int32_t type);
// The choices of --type: every name, then kAllItemsName.
std::vector<std::string> ItemTypeChoices();

// Kinds in order of first appearance, each with a count.
using ItemCounts = std::vector<std::pair<ItemKind, int>>;
void CountItem(ItemCounts& counts, ItemKind kind, int n);

}  // namespace fstool
