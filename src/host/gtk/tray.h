// The tray icon (GtkStatusIcon, XEmbed) with its menu. The menu pops up on a press of the
// right button, and of the left one too when the spec asks; icon events go to the spec's
// handler. While the menu holds the pointer grab the icon never sees its release, so a release
// over the icon seen by the menu is forwarded as the icon's. UI thread only.
#pragma once

#include <memory>
#include <string_view>

#include "host/host.h"

namespace tovra::host::gtk {

// A decoded tray image (RGBA pixels).
class TrayImage {
 public:
  static Result<std::unique_ptr<TrayImage>> decode(std::string_view png);
  ~TrayImage();
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  explicit TrayImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The tray's menu with its items, made before the icon exists.
class TrayMenu {
 public:
  static Result<std::unique_ptr<TrayMenu>> create(TrayMenuSpec spec);
  ~TrayMenu();
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  explicit TrayMenu(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Tray {
 public:
  // The icon with `image`; it pops up `menu`, which it keeps.
  static Result<std::unique_ptr<Tray>> create(std::unique_ptr<TrayMenu> menu,
                                              const TrayImage& image, TraySpec spec);
  ~Tray();
  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::host::gtk
