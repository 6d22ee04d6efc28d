// Built only where the C++ runtime is linked into the plug-in (ELF, static
// libstdc++; cmake/PluginLink.cmake). That runtime allocates its emergency
// exception pool (about 71 KiB) when the library is loaded and never frees
// it, so every load and unload by a host would lose one pool. The runtime
// offers __gnu_cxx::__freeres for this: it is called here as the very last
// code of the library at unload (priority 101 runs after every static
// destructor of the library, the runtime's own included). The private
// runtime serves only this library, so no other code can still use the pool.

namespace __gnu_cxx {       // NOLINT(bugprone-reserved-identifier,cert-dcl58-cpp): the runtime's own
void __freeres() noexcept;  // NOLINT(bugprone-reserved-identifier)
}  // namespace __gnu_cxx

namespace {

__attribute__((destructor(101))) void FreeRuntimePoolAtUnload() { __gnu_cxx::__freeres(); }

}  // namespace
