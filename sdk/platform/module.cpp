#include "platform/module.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kaveno::platform {

std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownFolder), &info) == 0 || !info.dli_fname) {
        return {};
    }
    // A link to the library (a program's own copy of the name, say) leads to
    // the folder of the file it names, where the library's modules are.
    char* real = realpath(info.dli_fname, nullptr);
    const std::string file = real ? real : info.dli_fname;
    std::free(real);
    const std::string::size_type slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    return file.substr(0, slash);
}

void* moduleSymbol(const std::string& path, const char* symbol, std::string* error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        if (error) {
            const char* reason = dlerror();
            *error = reason ? reason : path + ": cannot be loaded";
        }
        return nullptr;
    }
    void* address = dlsym(module, symbol);
    if (!address && error) *error = path + ": no " + symbol;
    return address;
}

}  // namespace kaveno::platform
