// The map's steps on the sample's game data and on varied game data: the
// drawing of each style, the PNG encoding of the drawn picture (filters and
// deflate) and the two together, at the default scale and the largest.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "misc/misc.h"
#include "rle/rle.h"

namespace {

// A played map's look: hills of slowly changing height, patches of one tile
// class, owners along lines.
std::vector<uint8_t> varied_game() {
  std::vector<uint8_t> data(TTD_BIG_SIZE, 0);
  bare_layout layout;
  bare_layout_of(SV_VER_TTD, 1, TTD_BIG_SIZE, &layout);
  std::mt19937 gen(256);
  for (uint32_t t = 0; t < MAP_TILES; t++) {
    uint32_t x = t % MAP_SIDE, y = t / MAP_SIDE;
    uint32_t kind = ((x / 13) * 7 + (y / 11) * 3 + (gen() % 8 == 0 ? 1 : 0)) % 11;
    data[layout.map_type_height + t] = static_cast<uint8_t>(kind << 4 | ((x / 9 + y / 17) % 16));
    data[layout.map_detail + t] = static_cast<uint8_t>(gen() % 4 == 0 ? gen() : 0);
    data[layout.map_owner + t] = static_cast<uint8_t>(y % 16 < 2 ? y % 8 : 0x10);
  }
  for (uint32_t k = 0; k < 8; k++) data[layout.companies.offset + k * layout.companies.size] = 1;
  return data;
}

const std::vector<uint8_t> &game() {
  static const std::vector<uint8_t> data = varied_game();
  return data;
}

const bare_layout &layout() {
  static const bare_layout l = [] {
    bare_layout found;
    bare_layout_of(SV_VER_TTD, 1, TTD_BIG_SIZE, &found);
    return found;
  }();
  return l;
}

void draw(benchmark::State &state) {
  auto style = static_cast<map_style_code>(state.range(0));
  auto scale = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    map_picture picture;
    if (draw_map(game().data(), &layout(), style, scale, &picture) != 0)
      state.SkipWithError("memory");
    benchmark::DoNotOptimize(picture.pixels);
    free(picture.pixels);
  }
}

// Encoding filters the rows in place, so each round draws anew first,
// outside the timing.
void encode(benchmark::State &state) {
  auto style = static_cast<map_style_code>(state.range(0));
  auto scale = static_cast<int32_t>(state.range(1));
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    map_picture picture;
    draw_map(game().data(), &layout(), style, scale, &picture);
    png_picture png_in = {picture.side,    picture.side,         picture.pixels,
                          picture.palette, picture.palette_size, "Benchmark"};
    state.ResumeTiming();
    data_buf png = {nullptr, 0};
    if (png_encode(&png_in, &png) != 0) state.SkipWithError("memory");
    bytes = png.len;
    free(png.ptr);
    free(picture.pixels);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void whole_map(benchmark::State &state) {
  auto style = static_cast<map_style_code>(state.range(0));
  auto scale = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    map_picture picture;
    draw_map(game().data(), &layout(), style, scale, &picture);
    png_picture png_in = {picture.side,    picture.side,         picture.pixels,
                          picture.palette, picture.palette_size, "Benchmark"};
    data_buf png = {nullptr, 0};
    png_encode(&png_in, &png);
    benchmark::DoNotOptimize(png.ptr);
    free(png.ptr);
    free(picture.pixels);
  }
}

void styles_and_scales(benchmark::internal::Benchmark *b) {
  for (int64_t style : {MAP_STYLE_TERRAIN, MAP_STYLE_OWNERS, MAP_STYLE_HEIGHT})
    for (int64_t scale : {int64_t{MAP_SCALE_DEFAULT}, int64_t{MAP_SCALE_MAX}})
      b->Args({style, scale});
  b->ArgNames({"style", "scale"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(draw)->Apply(styles_and_scales);
BENCHMARK(encode)->Apply(styles_and_scales);
BENCHMARK(whole_map)->Apply(styles_and_scales);

}  // namespace

BENCHMARK_MAIN();
