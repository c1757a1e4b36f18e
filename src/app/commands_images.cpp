/*
 * Connects the image commands to the image store and the screen capture flow. Saving, removing and
 * sweeping first resolve the application's data folder and stop with one common error text if that
 * fails; the captures hand the host on instead. Results that carry text become JSON strings, and
 * errors pass through unchanged.
 */
#include "app/commands_images.h"

#include <exception>

#include "host/runtime.h"
#include "images/image_store.h"
#include "images/orphan_sweep.h"
#include "images/screen_capture_flow.h"

namespace tovra::app {

namespace {

Result<std::filesystem::path> app_data_dir(host::Host& app) {
  auto dir = app.app_data_dir();
  if (!dir) return error("failed to resolve app data dir: " + dir.error());
  return dir;
}

Answer as_text(Result<std::string> result) {
  if (!result) return std::move(result).take_error();
  return Json(std::move(result).value());
}

}  // namespace

Answer capture_screenshot_command(host::Host& app, platform::ScreenCapture& screen) {
  return as_text(images::capture_screenshot(app, screen));
}

Answer capture_full_screen_command(host::Host& app, platform::ScreenCapture& screen,
                                   images::DecodeBudget& budget) {
  return as_text(images::capture_full_screen(app, screen, budget));
}

Answer save_image_command(host::Host& app, std::string image_data_base64,
                          std::shared_ptr<images::DecodeBudget> budget) {
  auto dir = app_data_dir(app);
  if (!dir) return std::move(dir).take_error();
  // The job owns its copy of the folder, the text and a share of the budget, so it relies on
  // nothing in this function's frame while it runs on the pool.
  auto job = app.runtime().spawn_blocking(
      [dir = *dir, text = std::move(image_data_base64), budget = std::move(budget)] {
        return images::decode_and_save_image(dir, text, *budget);
      });
  // There are two ways to fail: an error Result passes through as_text with its own words, while
  // an exception that get() throws with the text "x" answers "image processing task failed: x".
  try {
    return as_text(job.get());
  } catch (const std::exception& failure) {
    return error(std::string("image processing task failed: ") + failure.what());
  }
}

Answer remove_image_command(host::Host& app, std::string path) {
  auto dir = app_data_dir(app);
  if (!dir) return std::move(dir).take_error();
  // The folder goes along with the page's path, so the store knows which folder the request is
  // for.
  TOVRA_TRY(images::remove_image(*dir, path));
  return Json(nullptr);
}

Answer cleanup_orphaned_images_command(host::Host& app, std::vector<std::string> referenced_paths) {
  auto dir = app_data_dir(app);
  if (!dir) return std::move(dir).take_error();
  // The page's list says what is still in use; the sweep's own result value becomes the answer.
  auto removed = images::cleanup_orphaned_images(*dir, referenced_paths);
  if (!removed) return std::move(removed).take_error();
  return Json(*removed);
}

}  // namespace tovra::app
