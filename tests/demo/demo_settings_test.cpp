/*
 * Hands configuration text to Allegro in memory, calls read_demo_settings(), and checks both of
 * its results: the settings it returns and the exact text it writes to standard error. A table of
 * cases drives one parameterised test, while a second test builds its long values at run time.
 * Both share Allegro's current configuration, which is global to the program, so a test must set
 * its text before it reads. The capture of standard error has to start before the read and be
 * collected after it.
 */
#include "demo_settings.h"

#include <allegro.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// One configuration text and what reading it must give. The expected fields hold the values after
// any fallback: the row "factor 9" sets screen = window and scale = 9, and expects the window
// kept, scale 0 for fit, rate 60 and one warning.
struct SettingsCase {
  const char *what;
  const char *config;  // the configuration file's text
  ScreenKind screen;
  int scale;           // 0: fit
  int rate;            // 0: unlimited
  const char *warning;  // the line on standard error, or "" for none
};

const char *const no_warning = "";

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const SettingsCase &c, std::ostream *out) { *out << c.what; }

// Defaults: full screen, fit, 60. Every bad value names its key and the values the key takes.
const SettingsCase settings_cases[] = {
    {"nothing set", "", ScreenKind::fullscreen, 0, 60, no_warning},
    {"another section only", "[sound]\nscale = 3\n", ScreenKind::fullscreen, 0, 60, no_warning},
    {"an empty value", "[quillor]\nscale =\n", ScreenKind::fullscreen, 0, 60, no_warning},
    {"a window", "[quillor]\nscreen = window\n", ScreenKind::window, 0, 60, no_warning},
    {"full screen said", "[quillor]\nscreen = fullscreen\n", ScreenKind::fullscreen, 0, 60, no_warning},
    {"all three", "[quillor]\nscreen = window\nscale = 2\nrate = 120\n", ScreenKind::window, 2, 120, no_warning},
    {"fit said", "[quillor]\nscale = fit\n", ScreenKind::fullscreen, 0, 60, no_warning},
    {"the smallest factor", "[quillor]\nscale = 1\n", ScreenKind::fullscreen, 1, 60, no_warning},
    {"the largest factor", "[quillor]\nscale = 8\n", ScreenKind::fullscreen, 8, 60, no_warning},
    {"the lowest rate", "[quillor]\nrate = 30\n", ScreenKind::fullscreen, 0, 30, no_warning},
    {"the highest rate", "[quillor]\nrate = 240\n", ScreenKind::fullscreen, 0, 240, no_warning},
    {"unlimited", "[quillor]\nrate = unlimited\n", ScreenKind::fullscreen, 0, 0, no_warning},
    {"a screen of another name", "[quillor]\nscreen = Window\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] screen = Window is not allowed: screen takes fullscreen or window; using fullscreen\n"},
    {"factor 0", "[quillor]\nscale = 0\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] scale = 0 is not allowed: scale takes fit or 1 to 8; using fit\n"},
    {"factor 9", "[quillor]\nscreen = window\nscale = 9\n", ScreenKind::window, 0, 60,
     "quillor: [quillor] scale = 9 is not allowed: scale takes fit or 1 to 8; using fit\n"},
    {"a signed factor", "[quillor]\nscale = +2\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] scale = +2 is not allowed: scale takes fit or 1 to 8; using fit\n"},
    {"a factor with a tail", "[quillor]\nscale = 2x\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] scale = 2x is not allowed: scale takes fit or 1 to 8; using fit\n"},
    {"a rate below the range", "[quillor]\nrate = 29\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] rate = 29 is not allowed: rate takes 60, 30 to 240 or unlimited; using 60\n"},
    {"a rate above the range", "[quillor]\nscale = 3\nrate = 241\n", ScreenKind::fullscreen, 3, 60,
     "quillor: [quillor] rate = 241 is not allowed: rate takes 60, 30 to 240 or unlimited; using 60\n"},
    {"leading zeros", "[quillor]\nrate = 0090\n", ScreenKind::fullscreen, 0, 90, no_warning},
    {"a rate past any int", "[quillor]\nrate = 99999999999\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] rate = 99999999999 is not allowed: rate takes 60, 30 to 240 or unlimited; using 60\n"},
    {"a fractional rate", "[quillor]\nrate = 59.94\n", ScreenKind::fullscreen, 0, 60,
     "quillor: [quillor] rate = 59.94 is not allowed: rate takes 60, 30 to 240 or unlimited; using 60\n"},
};

// Serves both a TEST_F and a TEST_P. The TEST_F has no parameter, so it must not call GetParam().
class DemoSettingsTest : public ::testing::TestWithParam<SettingsCase> {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest counts the plain test and the instantiated cases as two suites, and runs this
    // set-up for each. The static keeps the result of the first call, so Allegro is installed once
    // and a failure is still reported in both.
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    ASSERT_TRUE(installed);
  }
};

// A value of a megabyte is named by its first 40 bytes, not echoed whole; a cut never splits a
// character of UTF-8 (the ö's first byte would be the 40th, its second the 41st).
TEST_F(DemoSettingsTest, CutsALongBadValueWhereItNamesIt) {
  // The last case marks the boundary: exactly 40 bytes are named whole, without the dots.
  const struct {
    std::string value, named;
  } cases[] = {
      {std::string(1 << 20, 'x'), std::string(40, 'x') + "..."},
      {std::string(39, 'x') + "\xc3\xb6" + std::string(100, 'x'), std::string(39, 'x') + "..."},
      {std::string(40, 'x'), std::string(40, 'x')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.named);
    const std::string text = "[quillor]\nrate = " + c.value + "\n";
    // Replaces the configuration of the previous round, so no value carries over from one case to
    // the next.
    set_config_data(text.c_str(), static_cast<int>(text.size()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_demo_settings().rate, 60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quillor: [quillor] rate = " + c.named + " is not allowed: rate takes 60, 30 to 240 or unlimited; using 60\n");
  }
}

TEST_P(DemoSettingsTest, ReadsTheQuillorSection) {
  const SettingsCase &c = GetParam();
  std::string text = c.config;
  set_config_data(text.c_str(), static_cast<int>(text.size()));
  testing::internal::CaptureStderr();
  DemoSettings settings = read_demo_settings();
  // Compares the whole captured text, so a second warning or a missing line end fails as well as a
  // wrong wording.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
  EXPECT_EQ(settings.screen, c.screen);
  EXPECT_EQ(settings.scale, c.scale);
  EXPECT_EQ(settings.rate, c.rate);
}

// Test names may hold only letters, digits and underscores, so "factor 0" becomes factor_0. Names
// must also be unique: two descriptions that differ only in spaces or punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, DemoSettingsTest, ::testing::ValuesIn(settings_cases),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) {
                           std::string name;
                           // The cast below matters because isalnum is undefined for negative
                           // values, which a plain char can hold.
                           for (const char *c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
