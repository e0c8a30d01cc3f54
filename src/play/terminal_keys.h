// Single keys from the terminal a tool runs in, as they are pressed. The terminal goes into raw
// mode (no echo, no line editing; Ctrl-C, Ctrl-Z and Ctrl-\ still send their signals) and comes
// back as it was on every way out: end(), the program's exit, and every signal that ends or
// stops the program, faults included; a stopped program takes raw mode again when it goes on.
// In the background (after Ctrl-Z and bg, or a kill after Ctrl-Z) the terminal is left alone.
// When standard input is not a terminal nothing changes and no key ever comes.
#pragma once

enum class Key {
  none, space, left, right, up, down, plus, minus,
  next, previous,              // n, p
  next_subsong, previous_subsong,  // > and <
  channel,                     // 1..9 and 0, with the channel from 0
  all_channels,                // !
  help,                        // h or ?
  quit, other
};

struct KeyPress {
  Key key = Key::none;
  int channel = 0;  // Key::channel: 0..9, the key 1 for 0 and the key 0 for 9
};

class TerminalKeys {
 public:
  TerminalKeys() = default;
  TerminalKeys(const TerminalKeys &) = delete;
  TerminalKeys &operator=(const TerminalKeys &) = delete;
  ~TerminalKeys() { end(); }

  // Raw mode on standard input's terminal; false (and nothing changed) when it is none. One
  // TerminalKeys at a time may have begun.
  bool begin();
  // The terminal back as begin() found it.
  void end();
  bool active() const { return active_; }

  // The next key, waiting for it at most `timeout_ms`; Key::none when none came (at once when
  // the keys are not active, after the wait). Escape alone is Key::quit, as q is; the arrow keys
  // are left, right, up and down; other keys and sequences are Key::other.
  KeyPress next_key(int timeout_ms);

 private:
  bool fill(int timeout_ms);  // reads what the terminal has, waiting for it up to timeout_ms
  KeyPress take_key();

  bool active_ = false;
  unsigned char pending_[64];
  int pending_count_ = 0;
};
