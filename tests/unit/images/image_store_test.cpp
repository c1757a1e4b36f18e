/*
 * Exercises the way an image takes from input bytes to a stored JPEG and on to its removal. The
 * first tests check the size arithmetic alone; the save tests then encode small images in memory,
 * pass them to save_image and read the written file back, as pixels or as raw JPEG markers.
 * Refusals are told apart by the start of the error text, and by what is left on disk afterwards.
 * The tests work in temporary directories, and the table-driven refusal and removal cases get a
 * fresh one per case, so that leftovers of one case cannot decide the next.
 */
#include "images/image_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "image_fixtures.h"
#include "images/image_transform.h"
#include "util/base64.h"

namespace tovra::images {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct SizeCase {
  PixelSize from, to;
};

TEST(FittedSize, BoundsTheLongerSideAndRoundsHalfAwayFromZero) {
  // The shorter side scales by the same factor as the longer one, then rounds: 1001 * 1920 / 3840
  // = 500.5 becomes 501. It never drops below 1: for 100000x1 the height would be 0.0192, yet 1 is
  // expected. Sizes already within 1920 stay as they are and are not enlarged.
  const SizeCase cases[] = {
      {.from = {3840, 2160}, .to = {1920, 1080}}, {.from = {2000, 1000}, .to = {1920, 960}},
      {.from = {100, 4000}, .to = {48, 1920}},    {.from = {1921, 1}, .to = {1920, 1}},
      {.from = {1920, 1920}, .to = {1920, 1920}}, {.from = {16, 16}, .to = {16, 16}},
      {.from = {3840, 1001}, .to = {1920, 501}},  {.from = {100000, 1}, .to = {1920, 1}},
      {.from = {1, 1921}, .to = {1, 1920}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitted_size(c.from), c.to) << c.from.width << "x" << c.from.height;
  }
}

TEST(ReductionSteps, OneWhereOneResamplingReachesElseEqualStepsWithinItsReach) {
  // One step may shrink a side by at most 333, and 1920 * 333 = 639,360, so one pixel more needs
  // two steps. The middle size is the geometric mean of both ends: sqrt(1000000 * 1920) is about
  // 43,818. Each side has its own factor: a height going from 700 to 1 passes through sqrt(700),
  // about 26, while the width passes through 43,818.
  struct Case {
    PixelSize from;
    std::vector<PixelSize> steps;
  } cases[] = {
      {.from = {3840, 2160}, .steps = {{1920, 1080}}},
      {.from = {639360, 1}, .steps = {{1920, 1}}},  // 333 exactly
      {.from = {639361, 1}, .steps = {{35037, 1}, {1920, 1}}},
      {.from = {1000000, 1}, .steps = {{43818, 1}, {1920, 1}}},
      {.from = {1, 1000000}, .steps = {{1, 43818}, {1, 1920}}},
      {.from = {1000000, 700}, .steps = {{43818, 26}, {1920, 1}}},
  };
  for (const auto& c : cases) {
    const PixelSize to = fitted_size(c.from);
    const std::vector<PixelSize> steps = reduction_steps(c.from, to);
    EXPECT_EQ(steps, c.steps) << c.from.width << "x" << c.from.height;
    // Each ratio is taken from the size the previous step produced, not from the original. The
    // cast to double matters, because integer division would cut a ratio just above the limit down
    // to the limit and let it pass.
    PixelSize at = c.from;
    for (const PixelSize step : steps) {
      EXPECT_LE(double(at.width) / step.width, max_reduction_factor);
      EXPECT_LE(double(at.height) / step.height, max_reduction_factor);
      at = step;
    }
  }
}

// Stores a PNG of `size` and returns the decoded JPEG that save_image wrote.
test::DecodedJpeg stored(const TempDir& dir, const std::string& input) {
  auto path = save_image(dir.path(), input);
  // A fatal gtest assertion can only be used in a function returning void, so this helper throws;
  // the exception ends the calling test as failed and carries the save's error text.
  if (!path) throw std::runtime_error(path.error());
  return test::decode_jpeg(test::read_file(*path));
}

TEST(SaveImage, StoresEachSizeWithinTheBound) {
  TempDir dir;
  // The last two sizes are ones that ReductionSteps expects to take two steps, so here the whole
  // save runs through a chained reduction, once along each axis.
  for (PixelSize size :
       {PixelSize{3840, 2160}, PixelSize{2000, 1000}, PixelSize{100, 4000}, PixelSize{1921, 1},
        PixelSize{1920, 1920}, PixelSize{16, 16}, PixelSize{1000000, 1}, PixelSize{1, 1000000}}) {
    auto image = test::solid_image(size.width, size.height, {200, 100, 50});
    auto jpeg = stored(dir, test::png_bytes(image.get()));
    PixelSize expected = fitted_size(size);
    EXPECT_EQ(jpeg.width, expected.width) << size.width << "x" << size.height;
    EXPECT_EQ(jpeg.height, expected.height) << size.width << "x" << size.height;
    EXPECT_EQ(jpeg.bands, 3);
    EXPECT_EQ(jpeg.format, VIPS_FORMAT_UCHAR);
  }
}

struct InputCase {
  const char* name;
  // Called only when the loop reaches the case, so the encoded inputs are not all held in memory
  // at once.
  std::function<std::string()> bytes;
  std::vector<double> centre;  // expected RGB of the stored image's centre
};

TEST(SaveImage, DecodesEachSupportedKindToEightBitRgb) {
  const InputCase cases[] = {
      {.name = "jpeg",
       .bytes =
           [] {
             return test::jpeg_bytes(test::solid_image(40, 30, {10, 200, 30}).get());
           },
       .centre = {10, 200, 30}},
      {.name = "webp",
       .bytes =
           [] {
             return test::webp_bytes(test::solid_image(40, 30, {10, 200, 30}).get());
           },
       .centre = {10, 200, 30}},
      {.name = "interlaced png",
       .bytes =
           [] {
             return test::png_bytes(test::solid_image(40, 30, {10, 200, 30}).get(),
                                    {.interlaced = true});
           },
       .centre = {10, 200, 30}},
      {.name = "palette png",
       .bytes =
           [] {
             return test::png_bytes(test::solid_image(40, 30, {10, 200, 30}).get(),
                                    {.palette = true});
           },
       .centre = {10, 200, 30}},
      {.name = "grey png",
       .bytes = [] { return test::png_bytes(test::solid_image(40, 30, {90}).get()); },
       .centre = {90, 90, 90}},
      {.name = "16-bit png",
       .bytes =
           [] {
             // Sixteen-bit samples must be scaled down, not clipped or cut to their low byte:
             // 65535 / 257 = 255 and 32896 / 257 = 128.
             return test::png_bytes(test::solid_image(40, 30, {65535, 0, 32896}, 65535).get());
           },
       .centre = {255, 0, 128}},
      // Transparency is dropped, not blended: a fully transparent red pixel stays red.
      {.name = "transparent png",
       .bytes =
           [] {
             return test::png_bytes(test::solid_image(40, 30, {255, 0, 0, 0}).get());
           },
       .centre = {255, 0, 0}},
      {.name = "grey png with alpha",
       .bytes =
           [] {
             // The grey value is repeated in all three bands and the alpha of 128 is ignored.
             // Blending onto black would give about 30 instead of 60.
             return test::png_bytes(test::solid_image(40, 30, {60, 128}).get());
           },
       .centre = {60, 60, 60}},
      {.name = "animated gif, first frame",
       .bytes =
           [] {
             return test::gif_bytes(test::animation({{255, 0, 0}, {0, 0, 255}}, 24, 16).get());
           },
       .centre = {255, 0, 0}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto jpeg = stored(dir, c.bytes());
    EXPECT_EQ(jpeg.bands, 3) << c.name;
    EXPECT_EQ(jpeg.format, VIPS_FORMAT_UCHAR) << c.name;
    // Fatal on purpose: the loop below indexes three bands and must not run on a shorter vector.
    ASSERT_EQ(jpeg.centre.size(), 3u) << c.name;
    for (int band = 0; band < 3; ++band)
      EXPECT_NEAR(jpeg.centre[band], c.centre[band], 4) << c.name << " band " << band;
  }
  // The colour check above looks at one point only, so the height settles how many frames were
  // stored: two frames of 16 rows stacked in one strip would give 32.
  auto gif =
      stored(dir, test::gif_bytes(test::animation({{255, 0, 0}, {0, 0, 255}}, 24, 16).get()));
  EXPECT_EQ(gif.height, 16) << "one frame, not the strip of all frames";
}

struct RefusedCase {
  const char* name;
  std::function<std::string()> bytes;
  const char* detail;  // a word the decoder's description must contain, if any
};

TEST(SaveImage, RefusesWhatItCannotDecodeAndWritesNothing) {
  auto truncated_png = [] {
    std::string png = test::png_bytes(test::photo_like_image(64, 64).get());
    return png.substr(0, png.size() / 2);
  };
  // Returns a generator for any encoder that takes just an image. The inner lambda copies the
  // function pointer because it runs after this call has returned. Cutting the bytes in half keeps
  // the signature at the front, so the input is recognised as its format and has to be refused for
  // its missing data.
  auto truncated = [](std::string (*encode)(VipsImage*)) {
    return [encode] {
      std::string bytes = encode(test::photo_like_image(64, 64).get());
      return bytes.substr(0, bytes.size() / 2);
    };
  };
  auto tiff = [] {
    void* buffer = nullptr;
    size_t length = 0;
    auto image = test::solid_image(8, 8, {1, 2, 3});
    // On success libvips hands over a buffer it allocated, which the caller must release with
    // g_free once the bytes are copied out. The closing nullptr ends the variadic option list.
    if (vips_tiffsave_buffer(image.get(), &buffer, &length, nullptr) != 0) return std::string();
    std::string bytes(static_cast<char*>(buffer), length);
    g_free(buffer);
    return bytes;
  };
  // The last two cases use the same helper and differ only in the size passed. The "limit" detail
  // therefore shows that the 20000x20000 image is refused for its 400 million pixels and not for
  // the pixels that are absent.
  const RefusedCase cases[] = {
      {.name = "bmp", .bytes = [] { return test::bmp_bytes(8, 8); }, .detail = nullptr},
      {.name = "tiff", .bytes = tiff, .detail = nullptr},
      {.name = "empty", .bytes = [] { return std::string(); }, .detail = nullptr},
      {.name = "no known signature",
       .bytes = [] { return std::string("hello, not an image"); },
       .detail = nullptr},
      {.name = "truncated png", .bytes = truncated_png, .detail = nullptr},
      {.name = "truncated jpeg", .bytes = truncated(test::jpeg_bytes), .detail = nullptr},
      {.name = "truncated gif", .bytes = truncated(test::gif_bytes), .detail = nullptr},
      {.name = "truncated webp", .bytes = truncated(test::webp_bytes), .detail = nullptr},
      {.name = "png whose pixels stop early",
       .bytes = [] { return test::png_without_pixels(100, 100); },
       .detail = nullptr},
      {.name = "over the decoding limit",
       .bytes = [] { return test::png_without_pixels(20000, 20000); },
       .detail = "limit"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, since the check at the end of the loop is that no images
    // directory was created at all.
    TempDir dir;
    auto result = save_image(dir.path(), c.bytes());
    ASSERT_FALSE(result) << c.name;
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(result.error().rfind("failed to decode image: ", 0), 0u)
        << c.name << ": " << result.error();
    // Strictly longer than the prefix, so the message must go on to give some reason.
    EXPECT_GT(result.error().size(), std::string("failed to decode image: ").size()) << c.name;
    if (c.detail) {
      EXPECT_NE(result.error().find(c.detail), std::string::npos) << result.error();
    }
    // Not even an empty directory may appear, so decoding has to succeed before anything on disk
    // is touched.
    EXPECT_FALSE(fs::exists(images_dir(dir.path()))) << c.name;
  }
}

TEST(SaveImage, WritesBaselineFullResolutionQuality85WithStandardTables) {
  // ITU-T T.81 Annex K tables in zigzag order, scaled to 30 % as libjpeg does for quality 85.
  const int natural_order[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  const int luminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // The chrominance table is 99 everywhere except in its top left 4x4 corner, so it is filled with
  // 99 first and the corner is written over it. Both base tables are kept row by row; scaled()
  // brings them into zigzag order.
  int chrominance[64];
  for (int i = 0; i < 64; ++i) chrominance[i] = 99;
  const int chroma_top[4][4] = {
      {17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) chrominance[r * 8 + c] = chroma_top[r][c];
  // Entry k of the result comes from row-major position natural_order[k]; for k = 2 that is 8, the
  // start of the second row. Adding 50 before the integer division rounds to nearest: 16 gives
  // (480 + 50) / 100 = 5, and 99 gives (2970 + 50) / 100 = 30. The clamp keeps entries in the 1 to
  // 255 range of an 8-bit table.
  auto scaled = [&](const int* table) {
    std::vector<int> zigzag;
    for (int k = 0; k < 64; ++k)
      zigzag.push_back(std::clamp((table[natural_order[k]] * 30 + 50) / 100, 1, 255));
    return zigzag;
  };

  TempDir dir;
  auto path = save_image(dir.path(), test::png_bytes(test::photo_like_image(64, 48).get()));
  ASSERT_TRUE(path) << path.error();
  auto markers = test::read_jpeg_markers(test::read_file(*path));
  EXPECT_EQ(markers.frame_marker, 0xC0) << "baseline";
  EXPECT_EQ(markers.precision, 8);
  ASSERT_EQ(markers.components.size(), 3u);
  // Sampling factors of 1x1 on all three components mean that the colour planes are stored at the
  // same resolution as the brightness plane, with no chroma subsampling.
  for (const auto& component : markers.components) {
    EXPECT_EQ(component.horizontal, 1) << "component " << component.id;
    EXPECT_EQ(component.vertical, 1) << "component " << component.id;
  }
  // The table is looked up through the number the component names, so the test does not depend on
  // how the encoder numbers its tables. Both chroma components share one table, which is why
  // comparing the second component's is enough.
  EXPECT_EQ(markers.quant_tables[markers.components[0].table], scaled(luminance));
  EXPECT_EQ(markers.quant_tables[markers.components[1].table], scaled(chrominance));
  EXPECT_EQ(markers.components[1].table, markers.components[2].table);
  EXPECT_FALSE(markers.has_metadata);
}

TEST(SaveImage, GivesEveryImageItsOwnNameAndLeavesOnlyFinishedFiles) {
  TempDir dir;
  // None of these three levels exists, so the save has to create the whole chain and not just the
  // last directory.
  fs::path app_data = dir.path() / "not" / "yet" / "there";
  std::string png = test::png_bytes(test::solid_image(8, 8, {1, 2, 3}).get());
  auto first = save_image(app_data, png);
  auto second = save_image(app_data, png);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  // The shape of a version 4 UUID: the third group starts with the version digit 4, and the fourth
  // with 8, 9, a or b for the variant bits.
  const std::regex name(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.jpg");
  for (const std::string& path : {*first, *second}) {
    EXPECT_EQ(fs::path(path).parent_path(), images_dir(app_data));
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), name)) << path;
  }
  // Exactly two files for two saves: any temporary file used while writing must be gone by the
  // time save_image returns.
  EXPECT_EQ(test::files_in(images_dir(app_data)).size(), 2u);
}

TEST(SaveImage, ReportsAnImagesDirectoryThatCannotBeMade) {
  TempDir dir;
  // A regular file occupies the directory's path, so creating the directory has to fail. The PNG
  // itself is valid, which keeps the decoding error out of the way.
  test::write_file(images_dir(dir.path()), "a file where the directory should be");
  auto result = save_image(dir.path(), test::png_bytes(test::solid_image(8, 8, {1, 2, 3}).get()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("failed to create image directory: ", 0), 0u) << result.error();
}

TEST(SaveImage, RefusesToNameAPathThatIsNotUtf8ButKeepsTheFile) {
  TempDir dir;
  // The byte E9 is an accented e in Latin-1, but alone at the end of a name it is not valid UTF-8.
  // Linux accepts it in a file name, so the image can be written and only reporting its path
  // fails. An error from save_image therefore does not prove that nothing was stored.
  fs::path app_data = dir.path() / "caf\xE9";
  auto result = save_image(app_data, test::png_bytes(test::solid_image(8, 8, {1, 2, 3}).get()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "image path contains non-UTF-8 characters");
  EXPECT_EQ(test::files_in(images_dir(app_data)).size(), 1u);
}

TEST(DecodeAndSaveImage, StoresStrictBase64AndRefusesEverythingElse) {
  TempDir dir;
  std::string encoded = base64_encode(test::png_bytes(test::solid_image(9, 9, {1, 2, 3}).get()));
  auto stored_path = decode_and_save_image(dir.path(), encoded);
  ASSERT_TRUE(stored_path) << stored_path.error();
  EXPECT_TRUE(fs::is_regular_file(*stored_path));

  std::string unpadded = encoded;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  ASSERT_NE(unpadded, encoded) << "the fixture must need padding";
  std::string broken = encoded;
  // A line break after 76 characters is how MIME wraps base64. The encoded image must be at least
  // that long, or insert throws std::out_of_range.
  broken.insert(76, "\r\n");
  // Each text misses strictness in one way: no padding, a data URL prefix, a line break, one
  // padding sign too many, and spare bits that are not zero. In "QR==" the R is 17, binary 010001;
  // its top two bits complete the single byte and the remaining 0001 should be 0000.
  for (const std::string& text :
       {unpadded, "data:image/png;base64," + encoded, broken, encoded + "=", std::string("QR==")}) {
    TempDir fresh;
    auto result = decode_and_save_image(fresh.path(), text);
    ASSERT_FALSE(result) << text.substr(0, 30);
    EXPECT_EQ(result.error().rfind("failed to decode base64: ", 0), 0u) << result.error();
    EXPECT_FALSE(fs::exists(images_dir(fresh.path())));
  }

  // Empty text is valid base64 for zero bytes, so it gets past the first stage and is refused by
  // the image decoder instead, with that stage's prefix.
  auto empty = decode_and_save_image(dir.path(), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().rfind("failed to decode image: ", 0), 0u) << empty.error();
}

// remove_image: each case builds its files under a fresh app-data directory, names the path to
// remove, and says what must be left.
struct RemoveCase {
  const char* name;
  // Creates the files and returns the text handed to remove_image, which may deliberately differ
  // from the file's plain path.
  std::function<std::string(const fs::path& app_data)> arrange;
  std::string error_prefix;  // empty: success
  // Set where the whole message is fixed. Otherwise error_prefix is compared with the start only,
  // because the rest of the text may vary.
  bool exact = false;
  const char* kept = nullptr;     // relative to app data: must still exist
  const char* removed = nullptr;  // relative to app data: must be gone
};

TEST(RemoveImage, DeletesOnlyInsideTheImagesDirectory) {
  auto image = [](const fs::path& app_data, const char* name) {
    fs::create_directories(app_data / "images");
    test::write_file(app_data / "images" / name, "jpeg");
    return (app_data / "images" / name).string();
  };
  const std::string outside = "path is outside the images directory";
  const RemoveCase cases[] = {
      {.name = "stored image",
       .arrange = [&](const fs::path& a) { return image(a, "x.jpg"); },
       .error_prefix = "",
       .exact = false,
       .kept = nullptr,
       .removed = "images/x.jpg"},
      {.name = "already gone",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             // Removing a file that does not exist counts as success, so a repeated removal is
             // harmless; the neighbour x.jpg shows that nothing else was taken in its place.
             return (a / "images" / "gone.jpg").string();
           },
       .error_prefix = "",
       .exact = false,
       .kept = "images/x.jpg"},
      {.name = "another folder",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             fs::create_directories(a / "other");
             test::write_file(a / "other" / "y.jpg", "keep");
             return (a / "other" / "y.jpg").string();
           },
       .error_prefix = outside,
       .exact = true,
       .kept = "other/y.jpg"},
      {.name = "folder beside named images-old",
       .arrange =
           [&](const fs::path& a) {
             // The text of the images directory is a prefix of "images-old/y.jpg", so containment
             // has to be decided by whole path components and not by comparing strings.
             image(a, "x.jpg");
             fs::create_directories(a / "images-old");
             test::write_file(a / "images-old" / "y.jpg", "keep");
             return (a / "images-old" / "y.jpg").string();
           },
       .error_prefix = outside,
       .exact = true,
       .kept = "images-old/y.jpg"},
      {.name = "dot-dot to the database",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             test::write_file(a / "tovra.db", "db");
             // Starts with the images directory as text but leads out of it, so the ".." has to be
             // resolved before the path is judged.
             return (a / "images" / ".." / "tovra.db").string();
           },
       .error_prefix = outside,
       .exact = true,
       .kept = "tovra.db"},
      {.name = "dot and dot-dot that stay inside",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             // The directory must really exist, since the file system can only follow "sub/.."
             // through an existing "sub".
             fs::create_directories(a / "images" / "sub");
             return (a / "images" / "sub" / ".." / "." / "x.jpg").string();
           },
       .error_prefix = "",
       .exact = false,
       .kept = nullptr,
       .removed = "images/x.jpg"},
      {.name = "link inside pointing out",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             test::write_file(a / "secret", "keep");
             // This case and the next one fix the rule for links from both sides. Here the name
             // lies inside and the target outside, so looking at the name alone would accept it.
             fs::create_symlink(a / "secret", a / "images" / "link.jpg");
             return (a / "images" / "link.jpg").string();
           },
       .error_prefix = outside,
       .exact = true,
       .kept = "secret"},
      {.name = "link outside pointing in",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             // Now the target lies inside and the name outside, so looking at the target alone
             // would accept it. Refusal must also leave the link itself in place.
             fs::create_symlink(a / "images" / "x.jpg", a / "pointer.jpg");
             return (a / "pointer.jpg").string();
           },
       .error_prefix = outside,
       .exact = true,
       .kept = "pointer.jpg"},
      {.name = "the images directory itself",
       .arrange =
           [&](const fs::path& a) {
             image(a, "x.jpg");
             // The directory gets a removal error rather than the "outside" one, and its content
             // must survive, so removal may not be recursive.
             return (a / "images").string();
           },
       .error_prefix = "failed to remove image: ",
       .exact = false,
       .kept = "images/x.jpg"},
      {.name = "no images directory",
       .arrange =
           [&](const fs::path& a) {
             // Without an images directory there is no root to compare with, and that error comes
             // before any verdict on the path.
             test::write_file(a / "loose.jpg", "keep");
             return (a / "loose.jpg").string();
           },
       .error_prefix = "failed to resolve images root: ",
       .exact = false,
       .kept = "loose.jpg"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = c.arrange(dir.path());
    auto result = remove_image(dir.path(), path);
    std::string got = result ? "" : result.error();
    // An empty prefix stands for success and must be compared exactly, because every string starts
    // with the empty one and any error would pass the prefix test.
    if (c.exact || c.error_prefix.empty()) {
      EXPECT_EQ(got, c.error_prefix) << c.name;
    } else {
      EXPECT_EQ(got.rfind(c.error_prefix, 0), 0u) << c.name << ": " << got;
    }
    if (c.kept) {
      // symlink_status looks at the entry itself, whereas a plain exists follows a link and would
      // report on its target.
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / c.kept))) << c.name;
    }
    if (c.removed) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / c.removed))) << c.name;
    }
  }
}

}  // namespace
}  // namespace tovra::images
