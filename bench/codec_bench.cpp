// Decoding and encoding of game data the size of a plain Deluxe savegame and
// of one with the largest TTDPatch vehicle array, written to a real file
// through the program's own writer, beside a plain memcpy of the same bytes,
// and the file checksum over the packed data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/io.h"
#include "rle/rle.h"
#include "ui/ui.h"

namespace {

constexpr uint32_t LARGE_SIZE = TTD_BIG_SIZE + (TTDP_MAX_EXT_BYTE - 1) * VEHICLE_ARRAY_SIZE;

// Mostly zeros and runs of repeated bytes, with stretches of varied bytes,
// the way a map array looks.
std::vector<uint8_t> game_data(size_t size) {
  std::mt19937 gen(618873);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const uint32_t kind = gen() % 10;
    const size_t left = size - out.size();
    if (kind < 5) {
      out.insert(out.end(), std::min<size_t>(left, 1 + gen() % 600), 0);
    } else if (kind < 8) {
      out.insert(out.end(), std::min<size_t>(left, 2 + gen() % 200), static_cast<uint8_t>(gen()));
    } else {
      const size_t n = std::min<size_t>(left, 1 + gen() % 300);
      for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(gen() % 16));
    }
  }
  return out;
}

std::vector<uint8_t> encoded(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out;
  uint32_t sum = 0;
  rle_encode_with(
      data.data(), static_cast<uint32_t>(data.size()),
      [&out](const uint8_t *b, uint32_t n) {
        out.insert(out.end(), b, b + n);
        return 0;
      },
      &sum, -124, 124);
  return out;
}

struct fixture_data {
  std::vector<uint8_t> plain;
  std::vector<uint8_t> packed;
};

const fixture_data &data_of(int64_t size) {
  static fixture_data small = {game_data(TTD_BIG_SIZE), {}};
  static fixture_data large = {game_data(LARGE_SIZE), {}};
  fixture_data &d = size == TTD_BIG_SIZE ? small : large;
  if (d.packed.empty()) d.packed = encoded(d.plain);
  return d;
}

// One real output file for the whole benchmark, rewound before each pass.
struct bench_output {
  std::string name;
  output_stream stream;
};

bool open_bench_output(bench_output *out) {
  const char *dir = getenv("TMPDIR");
  out->name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/gradlow_codec_bench_" +
              std::to_string(static_cast<long>(getpid())) + ".bin";
  out->stream = output_for(out->name.c_str());
  return open_output(1, &out->stream) == 0;
}

void close_bench_output(bench_output *out) {
  close_output(&out->stream, 0);
  remove(out->name.c_str());
}

void label(benchmark::State &state, int64_t bytes) {
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_memcpy(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  std::vector<uint8_t> dst(d.plain.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), d.plain.data(), d.plain.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  label(state, static_cast<int64_t>(d.plain.size()));
}

// The whole uncompressed data in one write to the file: what the stream costs
// without the codec.
void BM_write_whole(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  bench_output out;
  if (!open_bench_output(&out)) {
    state.SkipWithError("cannot open the output file");
    return;
  }
  for (auto _ : state) {
    if (seek_output(&out.stream, 0) != 0 ||
        write_output(d.plain.data(), static_cast<uint32_t>(d.plain.size()), &out.stream) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  close_bench_output(&out);
  label(state, static_cast<int64_t>(d.plain.size()));
}

void BM_decode_to_stream(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  bench_output out;
  if (!open_bench_output(&out)) {
    state.SkipWithError("cannot open the output file");
    return;
  }
  for (auto _ : state) {
    if (seek_output(&out.stream, 0) != 0 ||
        decode_to_stream(d.packed.data(), static_cast<uint32_t>(d.packed.size()), &out.stream) !=
            0) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  close_bench_output(&out);
  label(state, static_cast<int64_t>(d.plain.size()));
}

void BM_encode_to_stream(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  bench_output out;
  if (!open_bench_output(&out)) {
    state.SkipWithError("cannot open the output file");
    return;
  }
  for (auto _ : state) {
    uint32_t sum = 0;
    if (seek_output(&out.stream, 0) != 0 ||
        encode_to_stream(d.plain.data(), static_cast<uint32_t>(d.plain.size()), &out.stream, &sum,
                         -124, 124) != 0) {
      state.SkipWithError("encode failed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  close_bench_output(&out);
  label(state, static_cast<int64_t>(d.plain.size()));
}

// The file checksum over the packed data, as the analysis of a savegame
// runs it; its loop is serial, so the time per byte is its chain's length.
void BM_file_checksum(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  for (auto _ : state) {
    uint32_t sum = file_checksum(d.packed.data(), static_cast<uint32_t>(d.packed.size()), 0);
    benchmark::DoNotOptimize(sum);
  }
  label(state, static_cast<int64_t>(d.packed.size()));
}

// The codec alone, with an inlined writer into memory.
void BM_decode_to_memory(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  std::vector<uint8_t> dst(d.plain.size());
  for (auto _ : state) {
    uint8_t *q = dst.data();
    const int result = rle_decode_with(d.packed.data(), static_cast<uint32_t>(d.packed.size()),
                                       [&q](const uint8_t *b, uint32_t n) {
                                         std::memcpy(q, b, n);
                                         q += n;
                                         return 0;
                                       });
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  label(state, static_cast<int64_t>(d.plain.size()));
}

void BM_encode_to_memory(benchmark::State &state) {
  const fixture_data &d = data_of(state.range(0));
  std::vector<uint8_t> dst(d.plain.size() + d.plain.size() / 64 + 16);
  for (auto _ : state) {
    uint8_t *q = dst.data();
    uint32_t sum = 0;
    const int result = rle_encode_with(
        d.plain.data(), static_cast<uint32_t>(d.plain.size()),
        [&q](const uint8_t *b, uint32_t n) {
          std::memcpy(q, b, n);
          q += n;
          return 0;
        },
        &sum, -124, 124);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  label(state, static_cast<int64_t>(d.plain.size()));
}

}  // namespace

BENCHMARK(BM_memcpy)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);
BENCHMARK(BM_write_whole)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);
BENCHMARK(BM_decode_to_stream)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);
BENCHMARK(BM_encode_to_stream)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);
BENCHMARK(BM_file_checksum)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);
BENCHMARK(BM_decode_to_memory)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);
BENCHMARK(BM_encode_to_memory)->Arg(TTD_BIG_SIZE)->Arg(LARGE_SIZE);

int main(int argc, char **argv) {
  // The output layer's progress lines go to the error stream, out of the
  // way of the table.
  init_channels();
  select_channels(MSG_MODE_STDERR);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
