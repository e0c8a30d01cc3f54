// The end of the demo, called by the main loop after Escape and by the finale at the end of
// the timeline. Returns to text mode, releases everything, prints the banner, exits with 0.
#pragma once

[[noreturn]] void shutdown_demo();
