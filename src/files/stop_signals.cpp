/*
 * Asks the system for each signal's present action before deciding whether the handler may take
 * its place.
 */
#include "stop_signals.h"

#include <csignal>
#include <initializer_list>

void catch_stop_signals_with(void (*handler)(int)) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) std::signal(signal, handler);
  }
}
