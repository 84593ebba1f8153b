/*
 * Checks that photo files are classified only by the text after the last dot of the final path
 * component, with ASCII letters lowercased and other bytes left alone. It also checks that the
 * extension predicates expect lowercase input and are shared with the library namespace.
 */
#include "thumbnails/photo_file_types.h"

#include <gtest/gtest.h>

#include "library/photo_file_types.h"

namespace lumvane::thumbnails {
namespace {

TEST(PhotoFileTypes, ClassifiesPathsByTheirExtensionAlone) {
  struct Case {
    const char* path;
    bool supported, raw, standard;
  };
  // HEIC and HEIF are supported yet count as neither raw nor standard. Meanwhile jpe, jfif and
  // several rare raw extensions are not supported at all.
  const Case cases[] = {
      {"IMG_0001.CR3", true, true, false},
      {"img_0001.cr3", true, true, false},
      {"IMG_0001.Cr3", true, true, false},
      {"photo.JPEG", true, false, true},
      {"photo.jpe", false, false, false},
      {"photo.jfif", false, false, false},
      {"photo.gif", false, false, false},
      {"photo.HEIC", true, false, false},
      {"photo.heif", true, false, false},
      {"archive.tar.gz", false, false, false},
      {"photo.tar.jpg", true, false, true},
      {"/a/b.c/jpg", false, false, false},
      {"/a/.jpg", false, false, false},
      {"photo.", false, false, false},
      {"x.raw", true, true, false},
      {"x.ari", true, true, false},
      {"x.dcs", false, false, false},
      {"x.kc2", false, false, false},
      {"x.k25", false, false, false},
      {"x.webp", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_supported_photo_path(c.path), c.supported);
    auto ext = lowercase_extension(c.path);
    // A path with no extension yields nullopt, so both predicates count as false without being
    // called.
    EXPECT_EQ(ext && is_raw_extension(*ext), c.raw);
    EXPECT_EQ(ext && is_standard_image_extension(*ext), c.standard);
  }
}

TEST(PhotoFileTypes, ExtensionIsLowerCasedOnlyForAsciiLetters) {
  EXPECT_EQ(lowercase_extension("a.JpG"), "jpg");
  EXPECT_EQ(lowercase_extension("a.\xC3\x89X"), "\xC3\x89x");  // É kept
  // A trailing dot gives an empty extension. A name with no dot, or only a leading dot, has none
  // at all.
  EXPECT_EQ(lowercase_extension("photo."), "");
  EXPECT_EQ(lowercase_extension("jpg"), std::nullopt);
  EXPECT_EQ(lowercase_extension(".jpg"), std::nullopt);
}

TEST(PhotoFileTypes, InvalidUtf8MattersOnlyInTheExtension) {
  EXPECT_FALSE(is_supported_photo_path("photo.jp\xFF"));
  EXPECT_TRUE(is_supported_photo_path("ph\xFFoto.jpg"));
}

TEST(PhotoFileTypes, ExtensionTestsExpectLowerCase) {
  EXPECT_FALSE(is_supported_photo_extension("JPG"));
  EXPECT_TRUE(is_supported_photo_extension("jpg"));
  EXPECT_TRUE(is_jpeg_extension("jpeg"));
  EXPECT_FALSE(is_jpeg_extension("png"));
}

TEST(PhotoFileTypes, LibraryUsesTheSameHelpers) {
  EXPECT_TRUE(library::is_raw_extension("dng"));
  EXPECT_TRUE(library::is_supported_photo_path("a.NEF"));
}

}  // namespace
}  // namespace lumvane::thumbnails
