// Rendering a document as INI text: to a file, which is replaced whole or
// not at all, or to one new buffer. Both give every header line, every item
// and every blank line an item counts one line, in the same order and of the
// same shapes; only the file stores an LF inside a text as CR LF.
#pragma once

#include <cstddef>
#include <optional>

#include "document/Outline.h"
#include "document/Records.h"
#include "document/TextStore.h"
#include "platform/SafeSave.h"

namespace velt {

// Writes the text to target, which, when from names the file read there,
// must still be that file (see platform/SafeSave.h); true when it was written.
bool WriteFile(const Outline &outline, const TextStore &texts, const char *target,
               const platform::SafeFileWriter::ReadFrom &from);

// Renders the text once to measure it, takes memory of exactly that size
// from allocate, and renders into it; nullopt when the size does not fit a
// 32-bit count or allocate gives null.
using Allocate = char *(*)(std::size_t nBytes);
std::optional<SavedText> RenderToBuffer(const Outline &outline, const TextStore &texts, Allocate allocate);

}  // namespace velt
