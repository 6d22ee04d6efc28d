// The commands of velt, each run on one command line's Args through the
// plug-in: get, sections, keys, list and dump (CommandsGet.cpp), set
// (CommandsSet.cpp), check (CommandsCheck.cpp), and what they share
// (Commands.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileLock.h"
#include "Files.h"
#include "LineDiff.h"
#include "Options.h"
#include "VeltPlg.hpp"

namespace velt::cli {

// One key as velt lists it: its section's name, the key and the value.
struct Entry {
    std::string section, key, value;
};

// The text a save would write, in the library's own buffer: read in place,
// never copied.
class Rendered {
public:
    Rendered(const veltplg::Library &lib, const veltplg::Document &doc) {
        m_text = lib.Api().SaveToBuffer(doc.Handle(), &m_size);
        if (m_text == nullptr) throw std::bad_alloc();
    }
    ~Rendered() { veltplg::FreeHostBuffer(m_text); }
    Rendered(const Rendered &) = delete;
    Rendered &operator=(const Rendered &) = delete;

    std::string_view Text() const { return std::string_view(m_text, m_size); }

private:
    char *m_text = nullptr;
    uint32_t m_size = 0;
};

class Velt {
public:
    Velt(const veltplg::Library &lib, const Args &args) : m_lib(lib), m_args(args) {}

    // The command's exit code.
    int Run();

private:
    const std::string &File() const { return m_args.operands[0]; }
    const std::string &Arg(std::size_t i) const { return m_args.operands[i]; }
    bool FromStdin() const { return File() == "-"; }
    const std::string &LoadPath() const { return m_stdin ? m_stdin->Path() : File(); }

    // What every command shares.
    int Count(std::size_t operands);
    int CheckPath(bool allowMissing);
    veltplg::Document Open();
    int Index(std::size_t operand, int32_t &out, const char *what);
    int NotFound(const std::string &what);
    int Printed(bool ok);
    static std::vector<int32_t> Matching(const veltplg::Document &doc, const std::string &section);
    static bool HasSection(const veltplg::Document &doc, const std::string &section);
    static std::vector<Entry> LeadingEntries(const veltplg::Document &doc);
    static std::vector<Entry> SectionEntries(const veltplg::Document &doc, const veltplg::SectionEntry &s);
    std::string KeyMissing() const;

    // Reading.
    int Get();
    int GetAll(const veltplg::Document &doc);
    int Sections();
    int Keys();
    int List();
    int ListSh(const std::vector<std::pair<std::string, std::vector<Entry>>> &sections);
    int Dump();

    // Setting.
    int Set();
    int ReadsBack();
    int EditAndSave(FileLock &lock);
    int Locked();
    static std::string Lines(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }
    void NoteRewrites(std::size_t untouched);
    std::string WhyNotSaved(const LineHasher &original, uint64_t size);

    // What a save would change.
    int Check();

    const veltplg::Library &m_lib;
    const Args &m_args;
    std::string m_original;  // check, and set -: the bytes of the file (or stdin) as read
    std::unique_ptr<TempFile> m_stdin;
    bool m_changedBeforeRead = false;  // set: the file changed between the load and velt's read
};

}  // namespace velt::cli
