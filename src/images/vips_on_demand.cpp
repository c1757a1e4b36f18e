// Loads libvips for the entry points of vips_on_demand.S (built where those exist).
#ifdef TOVRA_VIPS_SONAME
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <string>

#include "util/fatal.h"

// The slots of vips_on_demand.S, in the order of vips_functions.inc.
extern "C" void* tovra_vips_slots[];

namespace {

constexpr const char* function_names[] = {
#define VIPS_FUNCTION(name) #name,
#include "images/vips_functions.inc"
#undef VIPS_FUNCTION
};

// The library stays loaded for the rest of the run: its functions are in the slots.
void bind_all() {
  void* library = dlopen(TOVRA_VIPS_SONAME, RTLD_NOW | RTLD_GLOBAL);
  if (!library) tovra::fatal("libvips could not be loaded", dlerror());
  for (std::size_t i = 0; i < std::size(function_names); ++i) {
    void* function = dlsym(library, function_names[i]);
    if (!function)
      tovra::fatal("libvips could not be loaded", std::string("no ") + function_names[i]);
    std::atomic_ref<void*>(tovra_vips_slots[i]).store(function, std::memory_order_release);
  }
}

}  // namespace

// Called by an entry point's binder on the first call of any libvips function (on any thread).
extern "C" void tovra_vips_bind() {
  static std::once_flag bound;
  std::call_once(bound, bind_all);
}

#endif  // TOVRA_VIPS_SONAME
