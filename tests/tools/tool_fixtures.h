// Small files for the tools to read: a module that renders sound, and text that is no module.
#pragma once

#include <cstdint>
#include <string>

// A four-channel M.K. MOD titled "song fixture": one pattern of 64 rows whose first row starts
// a 64-frame square wave on every channel; the rest of the pattern lets it ring.
std::string small_mod();
// An IT in sample mode titled "it fixture": one order, one pattern whose first row starts its
// one sample, 64 signed 8-bit frames of a square wave looped whole, which close the file.
std::string small_it();
// Three kilobytes of text.
std::string junk_text();
// An XM of one empty pattern and one instrument whose one 8-bit sample declares `sample_bytes`
// bytes, of which the file holds the first `held`.
std::string xm_with_sample(uint32_t sample_bytes, uint32_t held);
