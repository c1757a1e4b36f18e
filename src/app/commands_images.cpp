#include "app/commands_images.h"

#include <exception>

#include "host/runtime.h"
#include "images/decode_budget.h"
#include "images/image_store.h"
#include "images/orphan_sweep.h"
#include "images/png_encoder.h"
#include "images/screen_capture_flow.h"

namespace tovra::app {

namespace {

Result<std::filesystem::path> app_data_dir(Invocation& call) {
  auto dir = call.app().app_data_dir();
  if (!dir) return error("failed to resolve app data dir: " + dir.error());
  return dir;
}

Answer as_text(Result<std::string> result) {
  if (!result) return std::move(result).take_error();
  return Json(std::move(result).value());
}

Answer save_image_command(Invocation& call, std::shared_ptr<images::DecodeBudget> budget) {
  auto base64 = call.text("imageDataBase64");
  if (!base64) return std::move(base64).take_error();
  auto dir = app_data_dir(call);
  if (!dir) return std::move(dir).take_error();
  auto job = call.app().runtime().spawn_blocking(
      [dir = *dir, text = std::move(*base64), budget = std::move(budget)] {
        return images::decode_and_save_image(dir, text, *budget);
      });
  try {
    return as_text(job.get());
  } catch (const std::exception& failure) {
    return error(std::string("image processing task failed: ") + failure.what());
  }
}

Answer remove_image_command(Invocation& call) {
  auto path = call.text("path");
  if (!path) return std::move(path).take_error();
  auto dir = app_data_dir(call);
  if (!dir) return std::move(dir).take_error();
  TOVRA_TRY(images::remove_image(*dir, *path));
  return Json(nullptr);
}

Answer cleanup_orphaned_images_command(Invocation& call) {
  auto referenced = call.texts("referencedPaths");
  if (!referenced) return std::move(referenced).take_error();
  auto dir = app_data_dir(call);
  if (!dir) return std::move(dir).take_error();
  auto removed = images::cleanup_orphaned_images(*dir, *referenced);
  if (!removed) return std::move(removed).take_error();
  return Json(*removed);
}

}  // namespace

void register_image_commands(CommandTable& table) {
  register_image_commands(table, [] { return platform::make_screen_capture(images::encode_png); });
}

void register_image_commands(CommandTable& table, ScreenCaptureFactory make_screen_capture) {
  // Every image being stored decodes under this one budget, however many the page sends at once.
  auto budget = std::make_shared<images::DecodeBudget>();
  table.add({"capture_screenshot_command", RunsOn::async_task,
             [make_screen_capture](Invocation& call) -> Answer {
               auto screen = make_screen_capture();
               return as_text(images::capture_screenshot(call.app(), *screen));
             }});
  table.add({"capture_full_screen_command", RunsOn::async_task,
             [make_screen_capture, budget](Invocation& call) -> Answer {
               auto screen = make_screen_capture();
               return as_text(images::capture_full_screen(call.app(), *screen, *budget));
             }});
  table.add({"save_image_command", RunsOn::async_task,
             [budget](Invocation& call) { return save_image_command(call, budget); }});
  table.add({"remove_image_command", RunsOn::ui_thread, remove_image_command});
  table.add(
      {"cleanup_orphaned_images_command", RunsOn::ui_thread, cleanup_orphaned_images_command});
}

}  // namespace tovra::app
