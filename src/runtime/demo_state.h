// The state the scenes share: the timeline clock, the pace counters, the stage of the
// palette timeline, the back buffer and the loaded data file.
#pragma once

#include <allegro.h>

#include <atomic>
#include <cstdint>

// Raised by the demo timer from Allegro's timer thread and read by the scenes on the main
// thread; relaxed lock-free atomics keep every read and write whole without a lock.
extern std::atomic<int32_t> demo_ticks;        // timer ticks since the timeline started, never reset
extern std::atomic<int16_t> pace_counters[2];  // +5 per tick; a scene tests one and sets it back to 0

static_assert(std::atomic<int32_t>::is_always_lock_free, "demo_ticks must be lock-free");
static_assert(std::atomic<int16_t>::is_always_lock_free, "pace_counters must be lock-free");

// The demo's screen size. Allegro's SCREEN_W and SCREEN_H read the graphics driver, which the
// offline capture does not have; in the live demo they are equal to these.
constexpr int screen_w = 320;
constexpr int screen_h = 240;

extern int16_t palette_stage;  // 0, then 2..7; each step is made once, by one scene
extern BITMAP *back_buffer;    // screen_w x screen_h, 8-bit: the scenes' only drawing target
extern DATAFILE *demo_data;    // quillor.dat, addressed by position 0..14
extern PALETTE saved_palette;  // the palette in force before the demo changed the display

inline int32_t current_tick() { return demo_ticks.load(std::memory_order_relaxed); }
inline int16_t pace_counter(int which) { return pace_counters[which].load(std::memory_order_relaxed); }
inline void reset_pace_counter(int which) { pace_counters[which].store(0, std::memory_order_relaxed); }

// The objects of demo_data by position, as the scenes use them.
inline BITMAP *data_bitmap(int index) { return static_cast<BITMAP *>(demo_data[index].dat); }
inline RGB *data_palette(int index) { return static_cast<RGB *>(demo_data[index].dat); }
