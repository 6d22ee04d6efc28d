#include "document/Origin.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/LeftoverBackups.h"
#include "platform/Message.h"
#include "platform/LoadPath.h"

namespace velt {

VELT_LOAD_PATH platform::FileContents Origin::Read(std::string_view lpPath) {
    m_csPath = lpPath;
    platform::FileContents file = platform::ReadWholeFile(m_csPath.c_str(), INT32_MAX);
    // A save of this file that was cut short left the old content beside
    // it: the host hears of it, as the file may hold part of that save.
    const std::vector<std::string> leftovers = platform::FindLeftoverBackups(m_csPath.c_str(), file);
    if (!leftovers.empty()) {
        const platform::MessageSink sink;
        for (const std::string &backup : leftovers) {
            const std::string message =
                file.csAbsolutePath +
                ": a save of this file was interrupted; its content from before that save is in " + backup;
            sink.Show(message.c_str());
        }
    }
    // Saves go to the file read here, by its absolute path, and only while
    // it is still that file, unchanged.
    m_csAbsolutePath = std::move(file.csAbsolutePath);
    m_identity = file.identity;
    m_bStampsUnsure = file.bStampsUnsure;
    m_nContentHash = file.contentHash;
    m_heldFolder = std::move(file.folder);
    // Whenever the document ends up holding less than the whole file, a save
    // must not replace the file with that part: remember it. A file that did
    // not exist is created by a save; anything else that cannot be read (a
    // folder, a FIFO, a device, no right to read it, a size that does not fit
    // a signed 32-bit count) is kept.
    m_bLoadIncomplete = file.status != platform::FileContents::Status::MISSING;
    return file;
}

}  // namespace velt
