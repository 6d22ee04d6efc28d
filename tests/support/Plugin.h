// Loads the built plug-in the way a host does and hands out its table.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "VeltPlg.h"

namespace velt::test {

class Plugin {
public:
    explicit Plugin(const std::string &path = DefaultPath()) {
#ifdef _WIN32
        m_lib = LoadLibraryA(path.c_str());
        if (m_lib == nullptr) throw std::runtime_error("cannot load " + path);
        auto get = reinterpret_cast<PFN_GetInterface>(
            reinterpret_cast<void *>(GetProcAddress(m_lib, "GetInterface")));
#else
        m_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_lib == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
        auto get = reinterpret_cast<PFN_GetInterface>(dlsym(m_lib, "GetInterface"));
#endif
        if (get == nullptr) throw std::runtime_error("no GetInterface in " + path);
        m_get = get;
        m_api = get();
    }
    ~Plugin() {
#ifdef _WIN32
        FreeLibrary(m_lib);
#else
        dlclose(m_lib);
#endif
    }
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const PluginInterface *operator->() const { return m_api; }
    const PluginInterface &Api() const { return *m_api; }
    PFN_GetInterface GetInterfaceFn() const { return m_get; }

    // VELTPLG_PLUGIN overrides the library the build made.
    static std::string DefaultPath() {
        const char *env = std::getenv("VELTPLG_PLUGIN");
        if (env != nullptr && *env != '\0') return env;
        return VELTPLG_PLUGIN_PATH;
    }

    // Frees a buffer from SaveToBuffer the way the header says a host must.
    static void FreeBuffer(char *p) {
#ifdef _WIN32
        HeapFree(GetProcessHeap(), 0, p);
#else
        std::free(p);
#endif
    }

private:
#ifdef _WIN32
    HMODULE m_lib = nullptr;
#else
    void *m_lib = nullptr;
#endif
    PFN_GetInterface m_get = nullptr;
    const PluginInterface *m_api = nullptr;
};

// A document opened through the table, released (without saving) at the end.
class Doc {
public:
    Doc(const Plugin &plugin, const std::string &path) : m_api(plugin.Api()) {
        m_handle = m_api.Create(path.c_str());
        if (m_handle == nullptr) throw std::runtime_error("Create gave null for " + path);
    }
    ~Doc() {
        if (m_handle != nullptr) m_api.Release(m_handle, 0);
    }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    VELTHANDLE get() const { return m_handle; }
    operator VELTHANDLE() const { return m_handle; }
    // Ends the document now, saving it when asked.
    void Release(int32_t bSave) {
        m_api.Release(m_handle, bSave);
        m_handle = nullptr;
    }
    // The rendered text of SaveToBuffer.
    std::string Text() const {
        uint32_t len = 0xFFFFFFFFu;
        char *p = m_api.SaveToBuffer(m_handle, &len);
        if (p == nullptr) throw std::runtime_error("SaveToBuffer gave null");
        std::string out(p, len);
        Plugin::FreeBuffer(p);
        return out;
    }

private:
    const PluginInterface &m_api;
    VELTHANDLE m_handle = nullptr;
};

}  // namespace velt::test
