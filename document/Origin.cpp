#include "document/Origin.h"

#include <climits>
#include <cstdint>

namespace velt {

platform::FileContents Origin::Read(std::string_view lpPath) {
    m_csPath = lpPath;
    platform::FileContents file = platform::ReadWholeFile(m_csPath.c_str(), INT32_MAX);
    // Saves go to the file read here, by its absolute path, and only while
    // it is still that file, unchanged.
    m_csAbsolutePath = std::move(file.csAbsolutePath);
    m_identity = file.identity;
    // Whenever the document ends up holding less than the whole file, a save
    // must not replace the file with that part: remember it. A file that did
    // not exist is created by a save; anything else that cannot be read (a
    // folder, a FIFO, a device, no right to read it, a size that does not fit
    // a signed 32-bit count) is kept.
    m_bLoadIncomplete = file.status != platform::FileContents::Status::MISSING;
    return file;
}

}  // namespace velt
