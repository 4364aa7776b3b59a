#include "system_library.hpp"

#include <dlfcn.h>

namespace platform::system_library {

namespace {

std::string last_error(const char* fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

Library::Library(const char* soname) {
    // Never closed: the library's own threads and types outlive any one user.
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) error_ = last_error(soname);
}

void* Library::symbol(const char* name) {
    if (handle_ == nullptr) return nullptr;
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && error_.empty()) error_ = last_error(name);
    return found;
}

}  // namespace platform::system_library
