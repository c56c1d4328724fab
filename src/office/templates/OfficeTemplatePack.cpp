// Zips the hand-written parts of a blank office package at build time, the same bytes on every
// build: parts in the order given, deflated, with a fixed time and fixed attributes.
// Usage: velto-office-template-pack <out.zip> <folder> <part>...
#include <zip.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <out.zip> <folder> <part>...\n", argv[0]);
    return 2;
  }
  std::remove(argv[1]);
  int error = 0;
  zip_t* archive = zip_open(argv[1], ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) {
    std::fprintf(stderr, "cannot create %s (%d)\n", argv[1], error);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string file = std::string(argv[2]) + "/" + argv[i];
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
    const zip_int64_t index =
        source ? zip_file_add(archive, argv[i], source, ZIP_FL_ENC_UTF_8) : -1;
    // 1980-01-01 00:00, the earliest time a zip entry holds.
    if (index < 0 ||
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_dostime(archive, zip_uint64_t(index), 0, (0 << 9) | (1 << 5) | 1, 0) != 0 ||
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(0100644) << 16) != 0) {
      if (source && index < 0) zip_source_free(source);
      std::fprintf(stderr, "cannot add %s: %s\n", file.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return 1;
    }
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], zip_strerror(archive));
    zip_discard(archive);
    return 1;
  }
  return 0;
}
