// Loads the built plug-in the way a host does and hands out its table; a
// thin layer over the public C++ wrapper (VeltPlg.hpp), so that the tests
// also exercise it.
#pragma once

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "VeltPlg.hpp"

namespace velt::test {

class Plugin {
public:
    // Throws (a std::runtime_error) when the library cannot be loaded or its
    // table is incomplete.
    explicit Plugin(const std::string &path = DefaultPath()) : m_lib(path) {}
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const PluginInterface *operator->() const { return &m_lib.Api(); }
    const PluginInterface &Api() const { return m_lib.Api(); }
    PFN_GetInterface GetInterfaceFn() const { return m_lib.GetInterfaceFn(); }
    const veltplg::Library &Library() const { return m_lib; }

    // VELTPLG_PLUGIN overrides the library the build made.
    static std::string DefaultPath() {
        const char *env = std::getenv("VELTPLG_PLUGIN");
        if (env != nullptr && *env != '\0') return env;
        return VELTPLG_PLUGIN_PATH;
    }

    // Frees a buffer from SaveToBuffer the way the header says a host must.
    static void FreeBuffer(char *p) { veltplg::FreeHostBuffer(p); }

private:
    veltplg::Library m_lib;
};

// A document opened through the table, released (without saving) at the end.
class Doc {
public:
    Doc(const Plugin &plugin, const std::string &path) : m_api(&plugin.Api()), m_doc(Open(plugin, path)) {}
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    VELTHANDLE get() const { return m_doc.Handle(); }
    operator VELTHANDLE() const { return m_doc.Handle(); }
    // Ends the document now through the table's Release, with this flag.
    void Release(int32_t bSave) { m_api->Release(m_doc.Detach(), bSave); }
    // The rendered text of SaveToBuffer.
    std::string Text() const {
        try {
            return m_doc.Render();
        } catch (const std::bad_alloc &) {
            throw std::runtime_error("SaveToBuffer gave null");
        }
    }
    const veltplg::Document &Document() const { return m_doc; }

private:
    static veltplg::Document Open(const Plugin &plugin, const std::string &path) {
        try {
            return plugin.Library().Open(path);
        } catch (const std::bad_alloc &) {
            throw std::runtime_error("Create gave null for " + path);
        }
    }

    const PluginInterface *m_api;
    veltplg::Document m_doc;
};

}  // namespace velt::test
