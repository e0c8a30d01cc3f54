// --allegro's player, loaded from its module: beside the program in the build, or where the
// installation puts it.
#include "play_common.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

std::string program_directory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, size_t(length));
  return program.substr(0, program.find_last_of('/'));
}

}  // namespace

int play_allegro(const PlayOptions &options) {
  const std::string directory = program_directory();
  std::string module = directory + "/" QUILLOR_ALLEGRO_MODULE;
  if (access(module.c_str(), F_OK) != 0) module = directory + "/" QUILLOR_INSTALLED_ALLEGRO_MODULE;
  // Global, as Allegro's own driver modules find its functions in the program's scope.
  void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) return report_failure(std::string("--allegro cannot load its player: ") + dlerror());
  using Player = int (*)(const PlayOptions &);
  const auto player = reinterpret_cast<Player>(dlsym(handle, "quillor_play_allegro"));
  if (!player) return report_failure(std::string("--allegro: ") + module + " holds no player");
  return player(options);
}
