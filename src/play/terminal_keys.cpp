#include "terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace {

constexpr unsigned char escape = 0x1B;
// How long the bytes of one key's sequence may lag behind its Escape.
constexpr int sequence_wait_ms = 40;

// What a signal handler needs, kept where it can reach it.
struct SavedTerminal {
  volatile std::sig_atomic_t raw = 0;  // raw mode is on
  termios cooked;                      // as begin() found the terminal
  termios raw_mode;
};
SavedTerminal saved;

// The signals whose default ends or stops the program, and SIGCONT, which resumes it.
constexpr int watched_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                   SIGSEGV, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                                   SIGVTALRM, SIGPROF, SIGSYS, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int watched_count = sizeof watched_signals / sizeof watched_signals[0];
struct sigaction previous_actions[watched_count];

int watched_index(int signal) {
  for (int i = 0; i < watched_count; ++i)
    if (watched_signals[i] == signal) return i;
  return -1;
}

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Only from the foreground: in the background the terminal is the shell's or another job's,
// left as the stop that sent the program there restored it, and a change from there would
// stop the program again (SIGTTOU) instead of ending it.
void restore_terminal() {
  if (saved.raw && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved.cooked);
}

void on_signal(int signal);

void watch(int signal) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void raw_again() {
  if (saved.raw && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved.raw_mode);
}

bool is_stop(int signal) { return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU; }

// Leaves the terminal as it was found whatever the signal does next: the program's own handler
// runs as before, an ignored signal stays ignored (and raw mode comes back), and a signal that
// would end the program does so by its default action. A stop stops the program here, with the
// terminal restored, and raw mode comes back when it goes on, in the foreground (a stop that
// the system drops, for a program no shell could resume, goes on at once). Only
// async-signal-safe calls.
void on_signal(int signal) {
  const int saved_errno = errno;
  const struct sigaction &before = previous_actions[watched_index(signal)];
  if (signal == SIGCONT) {
    raw_again();
  } else {
    restore_terminal();
  }
  if (before.sa_handler == SIG_IGN) {
    if (signal != SIGCONT) raw_again();
  } else if (before.sa_handler == SIG_DFL && is_stop(signal)) {
    std::signal(signal, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    // Going on again.
    watch(signal);
    raw_again();
  } else if (before.sa_handler == SIG_DFL) {
    if (signal != SIGCONT) {
      // Delivered again once this handler returns, now to the default action.
      std::signal(signal, SIG_DFL);
      raise(signal);
    }
  } else if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(signal, nullptr, nullptr);
  } else {
    before.sa_handler(signal);
  }
  errno = saved_errno;
}

void restore_at_exit() { restore_terminal(); }

}  // namespace

bool TerminalKeys::begin() {
  if (active_ || saved.raw || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved.cooked) != 0) return false;
  saved.raw_mode = saved.cooked;
  saved.raw_mode.c_lflag &= ~tcflag_t(ICANON | ECHO);
  saved.raw_mode.c_cc[VMIN] = 1;
  saved.raw_mode.c_cc[VTIME] = 0;
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
  for (int i = 0; i < watched_count; ++i) sigaction(watched_signals[i], nullptr, &previous_actions[i]);
  for (int signal : watched_signals) watch(signal);
  saved.raw = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &saved.raw_mode) != 0) {
    end();
    return false;
  }
  active_ = true;
  pending_count_ = 0;
  return true;
}

void TerminalKeys::end() {
  if (!saved.raw) return;
  restore_terminal();
  saved.raw = 0;
  for (int i = 0; i < watched_count; ++i) sigaction(watched_signals[i], &previous_actions[i], nullptr);
  active_ = false;
}

bool TerminalKeys::fill(int timeout_ms) {
  if (pending_count_ == int(sizeof pending_)) return true;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0 || !(in.revents & POLLIN)) return false;
  const ssize_t got = read(STDIN_FILENO, pending_ + pending_count_, sizeof pending_ - size_t(pending_count_));
  if (got <= 0) return false;
  pending_count_ += int(got);
  return true;
}

KeyPress TerminalKeys::next_key(int timeout_ms) {
  if (!active_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return {};
  }
  if (pending_count_ == 0 && !fill(timeout_ms)) return {};
  // A sequence's bytes may come in more than one read.
  if (pending_[0] == escape) {
    while (pending_count_ < 3 && fill(sequence_wait_ms)) {
    }
  }
  return take_key();
}

// Takes one key's bytes off the front of pending_.
KeyPress TerminalKeys::take_key() {
  int used = 1;
  KeyPress press;
  Key &key = press.key;
  key = Key::other;
  const unsigned char first = pending_[0];
  if (first == escape && pending_count_ == 1) {
    key = Key::quit;
  } else if (first == escape && (pending_[1] == '[' || pending_[1] == 'O')) {
    // CSI or SS3: parameters, then one final byte from '@' to '~'.
    used = 2;
    while (used < pending_count_ && (pending_[used] < 0x40 || pending_[used] > 0x7E)) ++used;
    const unsigned char final = used < pending_count_ ? pending_[used] : 0;
    used = used < pending_count_ ? used + 1 : pending_count_;
    if (used == 3 && final == 'A') key = Key::up;
    if (used == 3 && final == 'B') key = Key::down;
    if (used == 3 && final == 'C') key = Key::right;
    if (used == 3 && final == 'D') key = Key::left;
  } else if (first == escape) {
    key = Key::quit;  // Escape, then another key pressed at once: that one follows
  } else if (first == ' ') {
    key = Key::space;
  } else if (first == '+') {
    key = Key::plus;
  } else if (first == '-') {
    key = Key::minus;
  } else if (first == 'n') {
    key = Key::next;
  } else if (first == 'p') {
    key = Key::previous;
  } else if (first == '>') {
    key = Key::next_subsong;
  } else if (first == '<') {
    key = Key::previous_subsong;
  } else if (first >= '0' && first <= '9') {
    key = Key::channel;
    press.channel = first == '0' ? 9 : first - '1';
  } else if (first == '!') {
    key = Key::all_channels;
  } else if (first == 'h' || first == '?') {
    key = Key::help;
  } else if (first == 'q') {
    key = Key::quit;
  }
  std::memmove(pending_, pending_ + used, size_t(pending_count_ - used));
  pending_count_ -= used;
  return press;
}
