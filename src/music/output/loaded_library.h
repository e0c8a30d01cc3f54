// A shared library opened when it is first needed and its functions found by name: libsndfile
// (with the libraries of its codecs) and ALSA's library take longer to load than a short render
// lasts, and only renders need the one, only live play the other. The functions keep the types
// their headers give them.
#pragma once

#include <dlfcn.h>

#include <string>

class LoadedLibrary {
 public:
  // `soname`: the name the library is installed under, its major version with it.
  explicit LoadedLibrary(const char *soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) failure_ = dlerror();
  }
  // Sets *function to the library's function `name`, of the type the library's header declares.
  template <typename Function>
  void find(const char *name, Function *function) {
    *function = handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
    if (!*function && failure_.empty()) failure_ = soname_ + " has no " + name;
  }
  // Why the library or one of its functions could not be had, or "". The library stays loaded
  // for the program's life.
  const std::string &failure() const { return failure_; }

 private:
  std::string soname_;
  void *handle_;
  std::string failure_;
};
