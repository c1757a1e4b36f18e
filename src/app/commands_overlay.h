// The overlay window's commands and the six permission commands, all run on the UI thread. Each
// takes its inputs, already read, in the order the command table declares them.
#pragma once

#include "app/command.h"
#include "store/database.h"

namespace tovra::app {

Answer notify_frontend_ready(host::Host& app);
Answer notify_overlay_hidden();
Answer set_window_frame(host::Host& app, double x, double y, double width, double height);
Answer finish_onboarding(store::Database& db, host::Host& app);
Answer quit_and_relaunch(host::Host& app);

// This desktop asks no permission of its own: the checks answer false, the requests null, and
// the two shortcuts to the settings always fail with their texts.
Answer check_accessibility_permission();
Answer check_screen_recording_permission();
Answer check_screen_recording_tcc_granted();
Answer open_accessibility_settings();
Answer open_screen_recording_settings();
Answer request_screen_recording_access();

}  // namespace tovra::app
