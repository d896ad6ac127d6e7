/*
 * Checks the content-type table as data and the path lookup built on it. The first test lists
 * every expected extension with its type, and the second traces request paths through
 * pathExtension and contentTypeForPath. Each case runs under SCOPED_TRACE, so a failure names its
 * extension or path.
 */
#include "server/mime_types.h"

#include <string>

#include "gtest/gtest.h"

namespace dodura {
namespace {

// Finding every listed extension, together with equal sizes, proves the table holds these 68
// entries and no others.
TEST(MimeTableTest, HoldsExactlyTheServerExtensions) {
  struct Case {
    const char* extension;
    const char* type;
  };
  const Case kCases[] = {
      {"doc", "application/msword"},
      {"bin", "application/octet-stream"},
      {"dll", "application/octet-stream"},
      {"exe", "application/octet-stream"},
      {"pdf", "application/pdf"},
      {"p7c", "application/pkcs7-mime"},
      {"ai", "application/postscript"},
      {"eps", "application/postscript"},
      {"ps", "application/postscript"},
      {"fdf", "application/vnd.fdf"},
      {"arj", "application/x-compressed"},
      {"cab", "application/x-compressed"},
      {"gz", "application/x-gzip"},
      {"class", "application/x-java-class"},
      {"js", "application/x-javascript"},
      {"lzh", "application/x-lzh"},
      {"lnk", "application/x-ms-shortcut"},
      {"tar", "application/x-tar"},
      {"hlp", "application/x-winhelp"},
      {"cert", "application/x-x509-ca-cert"},
      {"zip", "application/zip"},
      {"aif", "audio/aiff"},
      {"aifc", "audio/aiff"},
      {"aiff", "audio/aiff"},
      {"au", "audio/basic"},
      {"snd", "audio/basic"},
      {"mid", "audio/midi"},
      {"rmi", "audio/midi"},
      {"mp3", "audio/mpeg"},
      {"vox", "audio/voxware"},
      {"wav", "audio/wav"},
      {"ra", "audio/x-pn-realaudio"},
      {"ram", "audio/x-pn-realaudio"},
      {"bmp", "image/bmp"},
      {"gif", "image/gif"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"xbm", "image/xbm"},
      {"wrl", "model/vrml"},
      {"css", "text/css"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"shtml", "text/html"},
      {"asa", "text/html"},
      {"asp", "text/html"},
      {"cfm", "text/html"},
      {"dbm", "text/html"},
      {"isa", "text/html"},
      {"plx", "text/html"},
      {"url", "text/html"},
      {"cgi", "text/html"},
      {"php", "text/html"},
      {"wcgi", "text/html"},
      {"c", "text/plain"},
      {"cpp", "text/plain"},
      {"def", "text/plain"},
      {"h", "text/plain"},
      {"txt", "text/plain"},
      {"rtx", "text/richtext"},
      {"rtf", "text/richtext"},
      {"mpeg", "video/mpeg"},
      {"mpg", "video/mpeg"},
      {"mpe", "video/mpeg"},
      {"avi", "video/msvideo"},
      {"mov", "video/quicktime"},
      {"qt", "video/quicktime"},
  };
  MimeTable table = makeMimeTable();
  // Guards the case list itself, so the size comparison below stays meaningful.
  EXPECT_EQ(std::size(kCases), 68u);
  EXPECT_EQ(table.size(), 68u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extension);
    auto found = table.find(c.extension);
    // ASSERT stops this case before found->second would read the end iterator.
    ASSERT_NE(found, table.end());
    EXPECT_EQ(found->second, c.type);
  }
}

TEST(MimeTableTest, ContentTypeOfRequestPaths) {
  struct Case {
    const char* path;
    const char* extension;
    const char* type;
  };
  const Case kCases[] = {
      {"/image/clock.gif", "gif", "image/gif"},
      {"/IMAGE/CLOCK.GIF", "gif", "image/gif"},
      {"/a.GIF", "gif", "image/gif"},
      {"/doc/a.rtf", "rtf", "text/richtext"},
      {"/pack.arj", "arj", "application/x-compressed"},
      {"/a.b/readme", "b/readme", "text/html"},
      {"/readme", "", "text/html"},
      {"/", "", "text/html"},
      {"index.html", "html", "text/html"},
      // The query part counts when it holds the last dot.
      {"/ProxyServlet?url=http://x/y.css", "css", "text/css"},
      {"/a.css?v=1", "css?v=1", "text/html"},
      {"/trailing.", "", "text/html"},
      {"/x.tar.gz", "gz", "application/x-gzip"},
      {"/Mixed.JpEg", "jpeg", "image/jpeg"},
  };
  // One table serves every case; the lookup only reads it.
  MimeTable table = makeMimeTable();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathExtension(c.path), c.extension);
    EXPECT_EQ(contentTypeForPath(table, c.path), c.type);
  }
}

}  // namespace
}  // namespace dodura
