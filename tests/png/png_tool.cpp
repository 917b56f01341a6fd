// Feeds the PNG writer from standard input for the independent checks of
// check_png.py:
//   png_tool zlib                    the bytes as one zlib stream
//   png_tool png W H N TITLE         N palette entries (0: RGB) then the
//                                    rows' samples, as a PNG file
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "misc/misc.h"

static std::vector<uint8_t> read_all() {
  std::vector<uint8_t> in;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, stdin)) > 0) in.insert(in.end(), chunk, chunk + n);
  return in;
}

static int write_all(const uint8_t *bytes, size_t n) {
  return fwrite(bytes, 1, n, stdout) == n && fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  std::vector<uint8_t> in = read_all();
  if (argc == 2 && strcmp(argv[1], "zlib") == 0) {
    std::vector<uint8_t> out(zlib_bound(in.size()));
    size_t written = 0;
    if (zlib_compress(in.data(), static_cast<uint32_t>(in.size()), out.data(), &written) != 0)
      return 1;
    return write_all(out.data(), written);
  }
  if (argc != 6 || strcmp(argv[1], "png") != 0) return 2;
  uint32_t width = static_cast<uint32_t>(atol(argv[2]));
  uint32_t height = static_cast<uint32_t>(atol(argv[3]));
  uint32_t entries = static_cast<uint32_t>(atol(argv[4]));
  size_t bpp = entries > 0 ? 1 : 3;
  size_t row = width * bpp;
  if (in.size() != 3 * entries + row * height) return 2;
  std::vector<uint8_t> rows(height * (row + 1));
  for (uint32_t y = 0; y < height; y++)
    memcpy(&rows[y * (row + 1) + 1], &in[3 * entries + y * row], row);
  png_picture picture = {.width = width,
                         .height = height,
                         .rows = rows.data(),
                         .palette = entries > 0 ? in.data() : nullptr,
                         .palette_size = entries,
                         .title = argv[5]};
  data_buf png = {nullptr, 0};
  if (png_encode(&picture, &png) != 0) return 1;
  int failed = write_all(png.ptr, png.len);
  free(png.ptr);
  return failed;
}
