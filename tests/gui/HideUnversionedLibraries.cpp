// Preloaded into the editor tests (and the processes they start) to stand in for a user's
// machine: only the -dev packages install the unversioned names of the libraries the web view
// needs, so loading any of them fails here as it would there. Everything else loads as usual.

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace
{
constexpr const char* hiddenNames[] { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
                                      "libgtk-3.so", "libglib-2.0.so" };

bool isHidden (const char* file)
{
    if (file == nullptr)
        return false;

    for (const auto* name : hiddenNames)
        if (std::strcmp (file, name) == 0)
            return true;

    return false;
}

using DlopenFunction = void* (*) (const char*, int);
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void* dlopen (const char* file, int mode)
{
    static const auto realDlopen = reinterpret_cast<DlopenFunction> (dlsym (RTLD_NEXT, "dlopen"));

    // The real loader fails on a path that cannot exist, so dlerror() says why as it would.
    if (isHidden (file))
        return realDlopen (("/nonexistent/" + std::string (file)).c_str(), mode);

    return realDlopen (file, mode);
}
