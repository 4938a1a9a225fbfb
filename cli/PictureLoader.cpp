#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "cli/PictureModule.h"

namespace {

// The folder of the running program.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string text(path, static_cast<std::size_t>(n));
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

}  // namespace

const TPictureModule* LoadPictureModule(std::string& error) {
    static const TPictureModule* loaded = nullptr;
    if (loaded != nullptr) return loaded;
    // Only these two places, by full path: no search path can put another
    // module in its stead. Installed, the module lies in the library folder
    // beside the program's, whatever the prefix.
    const std::string folder = ProgramFolder();
    const std::string candidates[] = {folder + "/" SRCCALC_PICTURE_MODULE,
                                      folder + "/../" SRCCALC_PICTURE_MODULE_DIR "/" SRCCALC_PICTURE_MODULE};
    std::string reasons;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), R_OK) != 0) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            reasons += std::string(reasons.empty() ? "" : "; ") + ::dlerror();
            continue;
        }
        using TEntry = const TPictureModule* (*)();
        const auto entry = reinterpret_cast<TEntry>(::dlsym(handle, "srccalc_picture_module"));
        if (entry == nullptr) {
            reasons += std::string(reasons.empty() ? "" : "; ") + path + " has no picture entry";
            continue;
        }
        loaded = entry();
        return loaded;
    }
    error = "the picture module " SRCCALC_PICTURE_MODULE " is missing" + (reasons.empty() ? "" : " (" + reasons + ")");
    return nullptr;
}
