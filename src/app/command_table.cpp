#include "app/command_table.h"

#include <array>

#include "app/commands_engine.h"
#include "app/commands_images.h"
#include "app/commands_overlay.h"
#include "app/commands_store.h"

namespace tovra::app {

namespace {

constexpr RunsOn ui = RunsOn::ui_thread;
constexpr RunsOn task = RunsOn::async_task;

constexpr std::array<CommandSurfaceEntry, 28> surface{{
    {"ask_ollama", task},
    {"generate_title", task},
    {"cancel_generation", task},
    {"reset_conversation", ui},
    {"get_model_config", ui},
    {"get_api_key_status", ui},
    {"set_openrouter_api_key", ui},
    {"save_conversation", ui},
    {"persist_message", ui},
    {"list_conversations", ui},
    {"load_conversation", ui},
    {"delete_conversation", ui},
    {"notify_frontend_ready", ui},
    {"notify_overlay_hidden", ui},
    {"set_window_frame", ui},
    {"finish_onboarding", ui},
    {"quit_and_relaunch", ui},
    {"check_accessibility_permission", ui},
    {"check_screen_recording_permission", ui},
    {"check_screen_recording_tcc_granted", ui},
    {"open_accessibility_settings", ui},
    {"open_screen_recording_settings", ui},
    {"request_screen_recording_access", ui},
    {"capture_screenshot_command", task},
    {"capture_full_screen_command", task},
    {"save_image_command", task},
    {"remove_image_command", ui},
    {"cleanup_orphaned_images_command", ui},
}};

}  // namespace

std::span<const CommandSurfaceEntry> command_surface() {
  return surface;
}

CommandTable make_command_table() {
  CommandTable registered;
  register_overlay_commands(registered);
  register_engine_commands(registered);
  register_store_commands(registered);
  register_image_commands(registered);

  // The surface decides names and run modes; a handler registered under any other name is not
  // reachable.
  CommandTable table;
  for (const CommandSurfaceEntry& entry : surface) {
    if (const Command* command = registered.find(entry.name))
      table.add({std::string(entry.name), entry.runs_on, command->handler});
  }
  return table;
}

}  // namespace tovra::app
