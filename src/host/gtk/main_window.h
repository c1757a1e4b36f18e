// MainWindow: the window "main": an undecorated, transparent GtkWindow holding the web view,
// created hidden. Its parts each have a file of their own: the URI schemes (uri_schemes.h), the
// bridge that hands page calls to GtkHost (bridge.h), the navigation rule that keeps the page on
// the app scheme (navigation.h) and the web context (web_context.h). UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app_config.h"
#include "host/clipboard_images.h"
#include "host/host.h"
#include "host/window_outline.h"

namespace tovra::host::gtk {

class GtkHost;

class MainWindow final : public Window {
 public:
  static Result<std::unique_ptr<MainWindow>> create(GtkHost& host,
                                                    const ApplicationContext& context,
                                                    const std::filesystem::path& data_dir,
                                                    const std::filesystem::path& cache_dir);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Loads `page` (relative to the app origin).
  void load(const std::string& page);
  // Calls the page's callback `callback` with `message`, after everything delivered before it;
  // messages that arrive while the page still runs the last ones wait and go together.
  void deliver(int64_t callback, const Json& message);
  // Hands the waiting messages to the page now: an answer to a page call goes out after them.
  void flush_deliveries();
  // What the last drag from another application dropped on the page (drop_target.h).
  ClipboardImageSource& drop_source();
  // The outline of what the page shows, which a transparent window is shaped to where the
  // screen is not composited (window_shape.h).
  void set_outline(std::vector<PixelRect> outline);
  // Called on a close request from the window system; the close itself is always refused.
  void on_close_requested(std::function<void()> handler);

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<void> set_size(double width, double height) override;
  Result<void> set_position(double x, double y) override;
  bool is_visible() const override;
  // Starts the window manager's move from the press that the page saw go down, at that press's
  // time and place, while its button is still held; fails, moving nothing, once it is up (a
  // click, a quick tap).
  Result<void> start_dragging();

  struct Impl;

 private:
  explicit MainWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::host::gtk
