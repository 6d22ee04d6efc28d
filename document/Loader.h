// Reading INI bytes into a document: the outline of sections and items, its
// texts pointing into the bytes, which the text store keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/Outline.h"
#include "document/PiecedTable.h"
#include "document/TextRules.h"
#include "document/TextStore.h"

namespace velt {

// Both ways of reading the lines give the same records. BY_SIZE, what a
// load of a file does, reads data below BLOCK_SCAN_FROM bytes the byte way
// only and larger data with the block scan, where the build has one; tests
// and fuzzers ask for either way on data of any size.
enum class Scan { BY_SIZE, BYTES, BLOCKS };
constexpr int32_t BLOCK_SCAN_FROM = 8192;

// Replaces what outline and texts hold with the records of data. The data
// counts as a signed 32-bit count does: more than INT32_MAX bytes count as
// a negative length and give no line. Gives the offset of the data's first
// NUL (its size when there is none), where the reading stopped.
// nameTags, when given, gets the piece of the tag of each section's name
// (TextRules::NameTag), by position, for data of PiecedTable::PIECES_FROM
// sections or more; it is left empty for less, and when its memory cannot
// be had.
std::size_t ParseInto(std::string_view data, Scan scan, const TextRules &rules, TextStore &texts,
                      Outline &outline, PiecedTable::Tags *nameTags = nullptr);

}  // namespace velt
