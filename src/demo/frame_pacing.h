// One pass of the frame loop per frame of the display: Allegro's retrace wait where the driver
// waits for the display's own retrace, else a sleep to the next of the frame boundaries the
// asked rate sets on the system's steady clock; or no wait at all, the loop running as fast as
// the machine allows.
#pragma once

// Picks the wait for `rate` passes a second (0: no wait) on the graphics driver in use and, for
// a sleep, puts the first frame boundary one frame from now. Call once the mode is set. True
// when the passes are paced: each then starts on a frame boundary, and that wait stands for the
// retrace waits the scenes ask for.
bool start_frame_pacing(int rate);

// Returns when the next pass is due. A pass that ran long is followed by the next at once; the
// frames it missed are not made up for.
void wait_for_next_frame();

// Lets every sleep of the process end up to a millisecond late, so that the system can wake it
// for several at once: Allegro's background thread looks at the display and the sound every
// millisecond, and those wakings cost the demo more than its drawing does. Call before
// allegro_init, whose threads take the setting from the thread that starts them.
void allow_late_wakings();
