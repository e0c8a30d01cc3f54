#include "ways_out.h"

#include <allegro.h>

#include <atomic>
#include <csignal>

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received_signal = 0;
std::atomic<bool> close_requested{false};  // set on Allegro's event thread
bool ignored_at_start[3] = {};

void note_signal(int number) { received_signal = number; }

void note_close_button() { close_requested.store(true, std::memory_order_relaxed); }
END_OF_FUNCTION(note_close_button)

}  // namespace

void note_ignored_signals() {
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    sigaction(ending_signals[i], nullptr, &current);
    ignored_at_start[i] = current.sa_handler == SIG_IGN;
  }
}

void catch_ways_out() {
  struct sigaction noting {};
  noting.sa_handler = note_signal;
  sigemptyset(&noting.sa_mask);
  // A second signal of the same kind while the demo ends takes the default action and ends the
  // process at once, for an end that hangs.
  noting.sa_flags = SA_RESTART | SA_RESETHAND;
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  sigemptyset(&ignoring.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(ending_signals[i], ignored_at_start[i] ? &ignoring : &noting, nullptr);
  LOCK_VARIABLE(close_requested);
  LOCK_FUNCTION(note_close_button);
  set_close_button_callback(note_close_button);
}

bool escape_pressed() {
  bool pressed = key[KEY_ESC];
  while (keypressed())
    if (readkey() >> 8 == KEY_ESC) pressed = true;
  return pressed;
}

bool close_button_pressed() { return close_requested.load(std::memory_order_relaxed); }

int ending_signal() { return received_signal; }
