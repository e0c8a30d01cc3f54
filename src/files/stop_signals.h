// The signals that ask a tool to stop: Ctrl-C (SIGINT), kill (SIGTERM) and its terminal
// closing (SIGHUP). The tool's handler notes the signal, for its work to look at between steps
// and for OutputRules::stop to end a wait; the tool then ends cleanly, with 128 + the signal.
#pragma once

// Catches each of the three with `handler`, but for one the tool started with ignored (nohup),
// which stays ignored.
void catch_stop_signals_with(void (*handler)(int));
