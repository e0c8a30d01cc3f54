// The channel pan and channel volume each cell of an IT song meets, found by playing the song
// through at row level: slides count as speed - 1 ticks of their step.
#include "it_song.h"

#include <algorithm>

namespace {

struct WalkChannel {
  int pan;               // 0..255
  int volume;            // channel volume 0..64
  int note_volume = 64;  // 0..64
  int instrument = 0;    // last instrument number, 0 none
  int note = -1;         // last note, 0..119, -1 none
  int volume_slide_memory = 0;   // Dxy, Kxy, Lxy
  int channel_slide_memory = 0;  // Nxy
  int pan_slide_memory = 0;      // Pxy
};

// The change a slide of D, N or P form makes over one row: x up (x0), y down (0y), once for
// the fine forms (xF, Fy).
int row_slide(int parameter, int ticks) {
  const int x = parameter >> 4, y = parameter & 0x0F;
  if (y == 0) return x * ticks;
  if (x == 0) return -y * ticks;
  if (y == 0x0F) return x;
  if (x == 0x0F) return -y;
  return 0;
}

int remembered(int parameter, int *memory) {
  if (parameter) *memory = parameter;
  return *memory;
}

}  // namespace

std::vector<std::vector<ItCellState>> walk_it_song(const ItSong &song, const ItNoteFacts &facts) {
  const int channels = song.channels;
  std::vector<std::vector<ItCellState>> states(song.patterns.size());
  for (size_t p = 0; p < song.patterns.size(); p++)
    states[p].resize(static_cast<size_t>(song.patterns[p].rows) * channels);
  std::vector<WalkChannel> ch(channels);
  for (int c = 0; c < channels; c++) {
    ch[c].pan = song.channel_pan[c];
    ch[c].volume = song.channel_volume[c];
  }
  const int last_pattern = static_cast<int>(song.patterns.size()) - 1;
  std::vector<std::vector<bool>> seen(song.orders.size(), std::vector<bool>(256, false));
  int speed = song.speed;
  size_t order = 0;
  int row = 0;
  while (order < song.orders.size()) {
    const int p = std::min(song.orders[order], last_pattern);
    const ItPattern &pattern = song.patterns[p];
    if (row >= pattern.rows) {
      order++;
      row = 0;
      continue;
    }
    if (seen[order][row]) break;
    seen[order][row] = true;
    int jump = -1, break_row = -1;
    for (int c = 0; c < channels; c++) {
      const ItCell &cell = *pattern.at(row, c, channels);
      if (cell.command == 1 && cell.parameter) speed = cell.parameter;   // Axx
      if (cell.command == 2) jump = cell.parameter;                      // Bxx
      if (cell.command == 3) break_row = cell.parameter;                 // Cxx
    }
    const int ticks = std::max(speed - 1, 0);
    for (int c = 0; c < channels; c++) {
      const ItCell &cell = *pattern.at(row, c, channels);
      WalkChannel &w = ch[c];
      ItCellState &state = states[p][static_cast<size_t>(row) * channels + c];
      const int volume_before = w.volume;
      if (cell.command == 13) w.volume = std::min(cell.parameter, 64);  // Mxx
      if (state.pan < 0) {
        state.pan = static_cast<int16_t>(w.pan);
        state.volume_before = static_cast<int16_t>(volume_before);
        state.volume = static_cast<int16_t>(w.volume);
        state.note_volume = static_cast<int16_t>(w.note_volume);
      } else {
        state.pan_differs = state.pan_differs || state.pan != w.pan;
        state.volume_differs = state.volume_differs || state.volume != w.volume || state.volume_before != volume_before;
      }

      if (cell.instrument) w.instrument = cell.instrument;
      if (cell.note >= 0 && cell.note <= 119) {
        w.note = cell.note;
        const int pan = facts.pan(w.instrument, cell.note);
        if (pan >= 0) w.pan = pan;
      }
      // A note with an instrument, or an instrument alone, takes its sample's volume.
      const int volume = facts.default_volume(w.instrument, w.note);
      if (cell.instrument && volume >= 0) w.note_volume = volume;
      const int v = cell.volume;
      if (v >= 0 && v <= 64) w.note_volume = v;
      if (v >= 128 && v <= 192) w.pan = std::min((v - 128) * 4, 255);
      const int x = cell.parameter >> 4;
      switch (cell.command) {
        case 4:   // Dxy
        case 11:  // Kxy
        case 12:  // Lxy
          w.note_volume = std::clamp(
              w.note_volume + row_slide(remembered(cell.parameter, &w.volume_slide_memory), ticks), 0, 64);
          break;
        case 14:  // Nxy
          w.volume = std::clamp(
              w.volume + row_slide(remembered(cell.parameter, &w.channel_slide_memory), ticks), 0, 64);
          break;
        case 16:  // Pxy: x left, y right, in quarter steps of the 0..255 pan
          w.pan = std::clamp(
              w.pan - 4 * row_slide(remembered(cell.parameter, &w.pan_slide_memory), ticks), 0, 255);
          break;
        case 19:  // S8x
          if (x == 8) w.pan = 17 * (cell.parameter & 0x0F);
          break;
        case 24: w.pan = cell.parameter; break;  // Xxx
        default: break;
      }
    }
    if (jump >= 0 || break_row >= 0) {
      order = jump >= 0 ? static_cast<size_t>(song.new_order[std::min<size_t>(jump, song.new_order.size() - 1)])
                        : order + 1;
      row = break_row >= 0 ? break_row : 0;
      if (order < song.orders.size() &&
          row >= song.patterns[std::min(song.orders[order], last_pattern)].rows)
        row = 0;
    } else {
      row++;
    }
  }
  return states;
}
