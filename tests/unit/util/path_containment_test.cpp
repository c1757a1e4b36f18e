/*
 * Pins how containment() places a path relative to a directory, as below, same or outside. One
 * loop runs a table of literal paths, so a new case needs just a new row.
 */
#include "util/path_containment.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// A bare prefix match would put /data/images-old/a.jpg below /data/images; the next character has
// to end a component. A trailing slash on either side changes nothing, letter case counts, and an
// empty path or directory gives outside.
TEST(PathContainment, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* directory;
    Containment expected;
  } cases[] = {
      {"/data/images/a.jpg", "/data/images", Containment::below},
      {"/data/images/sub/a.jpg", "/data/images", Containment::below},
      {"/data/images/a.jpg", "/data/images/", Containment::below},
      {"/data/images", "/data/images", Containment::same},
      {"/data/images/", "/data/images", Containment::same},
      {"/data/images", "/data/images/", Containment::same},
      {"/data/images-old/a.jpg", "/data/images", Containment::outside},
      {"/data/imagesa.jpg", "/data/images", Containment::outside},
      {"/data", "/data/images", Containment::outside},
      {"/data/tovra.db", "/data/images", Containment::outside},
      {"/other/images/a.jpg", "/data/images", Containment::outside},
      {"/Data/images/a.jpg", "/data/images", Containment::outside},
      {"/anything", "/", Containment::below},
      {"/", "/", Containment::same},
      {"/data/a", "", Containment::outside},
      {"", "/data", Containment::outside},
  };
  for (const Case& c : cases)
    EXPECT_EQ(containment(c.path, c.directory), c.expected) << c.path << " in " << c.directory;
}

}  // namespace
}  // namespace tovra
