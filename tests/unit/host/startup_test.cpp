/*
 * Checks what the host prepares before its window appears: the configuration built on a thread of
 * its own, the settings in it, the data directory, and the tray and window icons. The builder's
 * result or its exception has to cross from that thread to the caller, and an exception ends the
 * process. The icon tests compare the embedded bytes with the image files in the source tree, then
 * read the image properties from those bytes.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/app_config.h"
#include "host/gtk/configuration_thread.h"
#include "host/gtk/png_pixbuf.h"
#include "host/tray_icon.h"
#include "host/window_icon.h"

namespace tovra::host {
namespace {

TEST(ConfigurationThread, BuildsOnALargeStackAndHandsTheResultBack) {
  // Written on the builder's thread and read here once the call has returned.
  size_t stack = 0;
  ApplicationContext context = gtk::build_configuration_or_exit([&] {
    pthread_attr_t attributes;
    // Asks for the attributes of the thread that is running, so this is the stack it really has
    // and not the one requested. The attributes have to be destroyed after use.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    ApplicationContext built;
    built.configuration.identifier = "built on the thread";
    return built;
  });
  EXPECT_GE(stack, gtk::configuration_stack_size);
  EXPECT_EQ(context.configuration.identifier, "built on the thread");
}

// The statement runs in a child process, so its exit leaves the test program alive. The anchors
// make the message the whole of the error output.
TEST(ConfigurationThreadDeathTest, AFailureEndsTheProcessWithStatus101) {
  EXPECT_EXIT(gtk::build_configuration_or_exit(
                  []() -> ApplicationContext { throw std::runtime_error("broken table"); }),
              ::testing::ExitedWithCode(101),
              "^the generated application configuration failed during its creation: broken "
              "table\n$");
}

TEST(ApplicationConfiguration, WindowAndIdentity) {
  // The context keeps the address of this table, as the last check shows, so the table must
  // outlive it.
  EmbeddedAssetTable empty;
  ApplicationContext context = build_generated_context(empty);
  const WindowSettings& window = context.configuration.main_window;
  EXPECT_EQ(context.configuration.identifier, "com.dunmereko.idrevan");
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Idrevan Plenx");
  EXPECT_EQ(window.width, 600);
  EXPECT_EQ(window.height, 700);
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.transparent);
  EXPECT_FALSE(window.center);
  // Compared with the function's own result, so the policy text is not repeated here.
  EXPECT_EQ(context.configuration.content_security_policy, content_security_policy({}));
  EXPECT_EQ(context.permissions.allowed.size(), 95u);  // 92 core, 3 of the host's own
  EXPECT_EQ(context.assets, &empty);
}

// An absolute XDG data directory wins. An empty or relative one is passed over for .local/share
// under the home directory, and if that is not absolute either, the result is an error. Both
// values come in as arguments, so the test leaves the environment alone.
TEST(ApplicationConfiguration, DataDirectory) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* expected;  // null: an error
  };
  const Case cases[] = {
      {.xdg_data_home = "/x/data", .home = "/home/u", .expected = "/x/data/com.dunmereko.idrevan"},
      {.xdg_data_home = "",
       .home = "/home/u",
       .expected = "/home/u/.local/share/com.dunmereko.idrevan"},
      {.xdg_data_home = "relative/data",
       .home = "/home/u",
       .expected = "/home/u/.local/share/com.dunmereko.idrevan"},
      {.xdg_data_home = "", .home = "", .expected = nullptr},
      {.xdg_data_home = "", .home = "relative", .expected = nullptr},
      // One spelling whatever the separators: no doubled, trailing or "." parts.
      {.xdg_data_home = "/x//data", .home = "/home/u", .expected = "/x/data/com.dunmereko.idrevan"},
      {.xdg_data_home = "/x/data/", .home = "/home/u", .expected = "/x/data/com.dunmereko.idrevan"},
      {.xdg_data_home = "/x/./data/.",
       .home = "/home/u",
       .expected = "/x/data/com.dunmereko.idrevan"},
      {.xdg_data_home = "",
       .home = "/home//u/",
       .expected = "/home/u/.local/share/com.dunmereko.idrevan"},
  };
  for (const Case& c : cases) {
    auto dir = app_data_dir_from(c.xdg_data_home, c.home);
    // Asserted first, because the path below may be read only from a result that is ok.
    ASSERT_EQ(dir.ok(), c.expected != nullptr) << c.xdg_data_home << " " << c.home;
    if (c.expected) {
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

TEST(TrayIcon, CarriesTheConfiguredPng) {
  std::ifstream file(TOVRA_TRAY_PNG_FILE, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also ends up empty and is caught here, before it could look like
  // an outdated icon.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(tray_icon_png(), bytes) << "regenerate src/host/tray_icon.cpp with embed-assets";
  std::string_view png = tray_icon_png();
  // The signature takes 8 bytes and the header chunk 25, so the offsets read below are within the
  // data.
  ASSERT_GT(png.size(), 33u);
  // Reads a big-endian number. Going through unsigned char keeps bytes above 127 from turning
  // negative. The bytes 0, 0, 1, 7 give 256 + 7 = 263.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // The chunk type follows the 8 signature bytes and the 4 bytes of the chunk's length.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 263u);
  EXPECT_EQ(be32(20), 246u);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 6);  // RGBA
  EXPECT_EQ(png[28], 0);  // not interlaced
}

TEST(WindowIcon, IsTheApplicationIconsSixteenPixelImageInRgba) {
  std::ifstream file(TOVRA_WINDOW_ICON_FILE, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(window_icon_png(), bytes) << "regenerate src/host/window_icon.cpp with embed-assets";
  EmbeddedAssetTable empty;
  EXPECT_EQ(build_generated_context(empty).default_window_icon_png, window_icon_png());

  auto pixbuf = gtk::decode_png_pixbuf(window_icon_png());
  ASSERT_TRUE(pixbuf) << pixbuf.error();
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf->get()), 16);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf->get()), 16);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf->get()), 4);
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf->get()), 8);
  // 16 rows of 16 pixels at 4 bytes make 1024, so the rows have no padding between them.
  EXPECT_EQ(gdk_pixbuf_get_byte_length(pixbuf->get()), 1024u);
}

// Forty bytes hold the signature and the complete header but cut off what follows, so the decoder
// has to report an image that ends early.
TEST(WindowIcon, ADamagedPngIsTheDecodersError) {
  auto pixbuf = gtk::decode_png_pixbuf(window_icon_png().substr(0, 40));
  ASSERT_FALSE(pixbuf);
  EXPECT_FALSE(pixbuf.error().empty());
}

}  // namespace
}  // namespace tovra::host
