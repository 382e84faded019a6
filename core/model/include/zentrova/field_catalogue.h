#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "zentrova/field_key.h"

namespace zentrova {

struct CatalogueEntry {
    std::string_view key;
    std::string_view displayName;
};

// Field key -> display name of the fields records hold, in catalogue order (the program's own columns are
// in computedColumns).
extern const std::array<CatalogueEntry, 192> fieldCatalogue;
// The selection after every import; the "Common" toggle switches these.
extern const std::array<std::string_view, 16> commonFields;
// Keys that open every column order, in this order, each followed by the computed columns placed after it
// (ComputedColumn::placedAfter); all other keys follow in UTF-16 code-unit order.
extern const std::array<std::string_view, 24> leadingFields;

// Whether the catalogue or the computed columns list exactly this key.
bool isCatalogued(std::string_view key);
// The display name of exactly this key (case-sensitive) in the catalogue or the computed columns, else the
// key itself.
std::string_view displayName(std::string_view key);
std::string_view displayName(FieldKey key);

// Puts distinct keys in column order (in place).
void sortColumnOrder(std::vector<FieldKey>& keys);
// Position in that opening order (leadingFields and the computed columns placed among them), or -1.
int leadingIndex(FieldKey key);

}  // namespace zentrova
