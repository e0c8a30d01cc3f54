// Small files for the tools to read: a module that renders sound, and text that is no module.
#pragma once

#include <string>

// A four-channel M.K. MOD titled "song fixture": one pattern of 64 rows whose first row starts
// a 64-frame square wave on every channel; the rest of the pattern lets it ring.
std::string small_mod();
// Three kilobytes of text.
std::string junk_text();
