#include "demo_settings.h"

#include "scaled_copy.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *section = "quillor";
constexpr int lowest_rate = 30;
constexpr int highest_rate = 240;
static_assert(largest_copy_factor == 8, "the warning for scale names 1 to 8");

// A whole number written in plain digits, from `low` to `high`; -1 for anything else.
int whole_number_in(const char *text, int low, int high) {
  if (!*text) return -1;
  int value = 0;
  for (const char *digit = text; *digit; ++digit) {
    if (*digit < '0' || *digit > '9') return -1;
    // Past `high` the value only has to stay past it, and never overflow.
    value = std::min(value * 10 + (*digit - '0'), high + 1);
  }
  return value >= low && value <= high ? value : -1;
}

// A value is named by at most this many bytes: no value the settings take is longer, and the
// line stays one line whatever the file holds.
constexpr size_t longest_named_value = 40;

// The value as the warning names it: cut, where it is longer, before a character of UTF-8 that
// would not fit whole.
std::string named_value(const char *value) {
  const size_t length = std::strlen(value);
  if (length <= longest_named_value) return value;
  size_t cut = longest_named_value;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value, cut) + "...";
}

void warn_bad_value(const char *key, const char *value, const char *allowed, const char *fallback) {
  std::fprintf(stderr, "quillor: [quillor] %s = %s is not allowed: %s takes %s; using %s\n", key,
               named_value(value).c_str(), key, allowed, fallback);
}

}  // namespace

DemoSettings read_demo_settings() {
  DemoSettings settings;
  if (const char *screen = get_config_string(section, "screen", nullptr)) {
    if (std::strcmp(screen, "window") == 0)
      settings.screen = ScreenKind::window;
    else if (std::strcmp(screen, "fullscreen") != 0)
      warn_bad_value("screen", screen, "fullscreen or window", "fullscreen");
  }
  if (const char *scale = get_config_string(section, "scale", nullptr)) {
    int factor = whole_number_in(scale, 1, largest_copy_factor);
    if (factor > 0)
      settings.scale = factor;
    else if (std::strcmp(scale, "fit") != 0)
      warn_bad_value("scale", scale, "fit or 1 to 8", "fit");
  }
  if (const char *rate = get_config_string(section, "rate", nullptr)) {
    int passes = whole_number_in(rate, lowest_rate, highest_rate);
    if (passes > 0)
      settings.rate = passes;
    else if (std::strcmp(rate, "unlimited") == 0)
      settings.rate = 0;
    else
      warn_bad_value("rate", rate, "60, 30 to 240 or unlimited", "60");
  }
  return settings;
}
