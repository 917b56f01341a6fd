// Fuzz target: the whole program on arbitrary file bytes. Each input is
// written as the input file into a private temporary directory, and the
// program runs there on an argument vector chosen by the first four bytes:
// the operation, a forced variant, -f, -m, -td, extension and letter options,
// escape styles, the input name, and the output (none, a file, a directory,
// a directory holding savegames already). The program's messages go to
// /dev/null (unless FUZZ_RUN_SHOW is set, for looking into one input); the
// fuzzer's reports on standard error stay visible. A failed internal
// consistency check aborts and so counts as a crash: no input may reach one.
//
// Input layout:
//   byte 0: bits 0-1 operation (default, -d, -e, -c), bits 2-3 variant
//           (none, -ttd, -tto, -ttpd), bit 4 -f, bit 5 -m, bit 6 -td, bit 7 -ss0
//   byte 1: bits 0-2 input name, bits 3-4 output (none, out.bin, out/,
//           out/ with savegames in it), bits 5-6 escape style (none, -u,
//           -xch, -xcp), bit 7 the file is built from a recipe (below)
//   byte 2: bit 0 -title, bit 1 -trp, bit 2 -sv2, bit 3 -7, bit 4 names given
//           with -i and -o, bit 5 -trc, bit 6 all 100 slots TRT00..TRT99.SV1
//           taken, bit 7 "out" is a file and "out.bin" a directory
//   byte 3: bit 0 no input file, bit 1 the input is a directory, bit 2 -ss1,
//           bit 3 -sv0, bit 4 -try, bits 5-7 k: files may not grow past
//           2^(k-1) * 4096 bytes during the run (k 0: no limit), so that
//           writes and closes fail. The limit is never below 4096, the
//           longest input scripts/fuzz.sh lets the fuzzer make, so that a
//           crash input can still be saved; standard error should be a pipe
//           or a terminal, not a long file, or a crash report is cut off.
//   rest:   the file's bytes, or the recipe: a size selector, a 16-bit size
//           change, then patches (anchor, offset, count, bytes) over zeros,
//           so that full-size uncompressed savegames stay cheap to reach.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "rle/rle.h"

namespace {

char work_dir[4096];  // the private directory, absolute
int home_fd = -1;     // where the fuzzer was started, restored after each run
bool show = false;    // FUZZ_RUN_SHOW set: keep the messages, print each command

const char *const input_names[8] = {
    "game.sv1",   "x.big",     "TITLE.DAT",     "TRC05.SS0", "Tom & Jerry@3A 100%25 #x231.big",
    "A_0x42.BIG", "TRT00.SV1", "sub/title.dat",
};

// Removes everything below the directory open as `dir_fd`.
void empty_dir(int dir_fd) {
  int fd = dup(dir_fd);
  if (fd < 0) return;
  DIR *d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (unlinkat(dir_fd, e->d_name, 0) == 0) continue;
    int sub = openat(dir_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) {
      empty_dir(sub);
      close(sub);
    }
    unlinkat(dir_fd, e->d_name, AT_REMOVEDIR);
  }
  closedir(d);
}

void remove_work_dir() {
  int fd = open(work_dir, O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    empty_dir(fd);
    close(fd);
  }
  rmdir(work_dir);
}

bool write_file(const char *name, const uint8_t *bytes, size_t count) {
  FILE *f = fopen(name, "wb");
  if (f == nullptr) return false;
  bool ok = count == 0 || fwrite(bytes, 1, count, f) == count;
  return fclose(f) == 0 && ok;
}

// Builds a file from the recipe: a zero-filled buffer of one of the known
// uncompressed sizes (or a TTDPatch size), patched at the offsets that the
// analysis and the probes look at.
std::vector<uint8_t> build_from_recipe(const uint8_t *r, size_t n) {
  if (n < 3) return {};
  const uint8_t sel = r[0];
  const int16_t delta = static_cast<int16_t>(r[1] | r[2] << 8);
  int64_t size;
  switch (sel & 3) {
    case 0:
      size = TTD_BIG_SIZE;
      break;
    case 1:
      size = TTO_BIG_SIZE;
      break;
    case 2:
      size = TTPD_BIG_SIZE;
      break;
    default:
      size = TTD_BIG_SIZE + static_cast<int64_t>((sel >> 2) & 3) * VEHICLE_ARRAY_SIZE;
      break;
  }
  if (sel & 0x10) size += delta;
  std::vector<uint8_t> buf(static_cast<size_t>(size), 0);
  const uint32_t anchors[12] = {
      0,
      TTDP_EXT_BYTE_OFFSET,
      TTDP_OLD_COUNT_OFFSET,
      TTDP_MAGIC_OFFSET,
      TTDP_NEW_COUNT_OFFSET,
      TTD_BIG_SIZE,
      TTD_BIG_SIZE + VEHICLE_ARRAY_SIZE,
      TTD_BIG_SIZE + 2 * VEHICLE_ARRAY_SIZE,
      487672,                       // Deluxe player slots; the landscape is 57 on
      487672 + VEHICLE_ARRAY_SIZE,  // the same, one vehicle-array step later
      300772,                       // Transport Tycoon player slots
      static_cast<uint32_t>(size > 256 ? size - 256 : 0),
  };
  size_t i = 3;
  while (i + 3 <= n) {
    const size_t at = static_cast<size_t>(anchors[r[i] % 12]) + r[i + 1];
    size_t count = r[i + 2];
    i += 3;
    if (count > n - i) count = n - i;
    for (size_t k = 0; k < count; k++) {
      if (at + k < buf.size()) buf[at + k] = r[i + k];
    }
    i += count;
  }
  return buf;
}

void run_once(const uint8_t *data, size_t size) {
  const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3];
  const uint8_t *body = data + 4;
  const size_t body_len = size - 4;

  const char *in_name = input_names[b1 & 7];
  if ((b1 & 7) == 7) mkdir("sub", 0700);
  if (b3 & 0x02) {
    mkdir(in_name, 0700);
  } else if (b3 & 0x01) {
    // no input file at all
  } else if (b1 & 0x80) {
    std::vector<uint8_t> built = build_from_recipe(body, body_len);
    if (!write_file(in_name, built.data(), built.size())) return;
  } else if (!write_file(in_name, body, body_len)) {
    return;
  }

  const int out_mode = (b1 >> 3) & 3;
  const char *out_name = out_mode == 0 ? nullptr : out_mode == 1 ? "out.bin" : "out/";
  if (b2 & 0x80) {
    write_file("out", body, body_len < 64 ? body_len : 64);
    mkdir("out.bin", 0700);
  } else if (out_mode >= 2) {
    mkdir("out", 0700);
  }
  // Savegames already there for the slot search: the file's own first bytes
  // (a title field and its checksum) in the first slots, and an empty file.
  const char *slot_dir = out_mode >= 2 ? "out/" : "";
  char path[64];
  if (out_mode == 3) {
    const size_t head = body_len < TTx_MAX_TITLE_LENGTH + 2 ? body_len : TTx_MAX_TITLE_LENGTH + 2;
    for (const char *slot : {"TRT00.SV1", "TRP00.SV1", "TRT00.SV0", "TRT00.SV2"}) {
      snprintf(path, sizeof path, "%s%s", slot_dir, slot);
      write_file(path, body, head);
    }
    snprintf(path, sizeof path, "%sTRT01.SV1", slot_dir);
    write_file(path, body, 0);
  }
  if (b2 & 0x40) {
    for (int slot = 0; slot < 100; slot++) {
      snprintf(path, sizeof path, "%sTRT%02d.SV1", slot_dir, slot);
      if (access(path, F_OK) != 0) write_file(path, body, 0);
    }
  }

  std::vector<const char *> args = {"gradlow"};
  static const char *const ops[4] = {nullptr, "-d", "-e", "-c"};
  static const char *const variants[4] = {nullptr, "-ttd", "-tto", "-ttpd"};
  static const char *const styles[4] = {nullptr, "-u", "-xch", "-xcp"};
  if (ops[b0 & 3]) args.push_back(ops[b0 & 3]);
  if (variants[(b0 >> 2) & 3]) args.push_back(variants[(b0 >> 2) & 3]);
  if (b0 & 0x10) args.push_back("-f");
  if (b0 & 0x20) args.push_back("-m");
  if (b0 & 0x40) args.push_back("-td");
  if (b0 & 0x80) args.push_back("-ss0");
  if (styles[(b1 >> 5) & 3]) args.push_back(styles[(b1 >> 5) & 3]);
  if (b2 & 0x01) args.push_back("-title=Fuzz: 100% #1");
  if (b2 & 0x02) args.push_back("-trp");
  if (b2 & 0x04) args.push_back("-sv2");
  if (b2 & 0x08) args.push_back("-7");
  if (b2 & 0x20) args.push_back("-trc");
  if (b3 & 0x04) args.push_back("-ss1");
  if (b3 & 0x08) args.push_back("-sv0");
  if (b3 & 0x10) args.push_back("-try");
  args.push_back("-stdout");
  if (b2 & 0x10) {
    args.push_back("-i");
    args.push_back(in_name);
    if (out_name) {
      args.push_back("-o");
      args.push_back(out_name);
    }
  } else {
    args.push_back(in_name);
    if (out_name) args.push_back(out_name);
  }
  const int argc = static_cast<int>(args.size());
  args.push_back(nullptr);

  if (show) {
    fprintf(stderr, "fuzz_run:");
    for (int i = 0; i < argc; i++) fprintf(stderr, " '%s'", args[i]);
    fprintf(stderr, "\n");
  }
  const int limit_step = b3 >> 5;
  rlimit saved_limit;
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  void (*saved_handler)(int) = SIG_DFL;
  if (limit_step != 0) {
    // A write past the limit is to fail, not to stop the process (libFuzzer
    // catches the signal by default, so this is set for the run only).
    saved_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_limit;
    limit.rlim_cur = static_cast<rlim_t>(4096) << (limit_step - 1);
    if (saved_limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur < saved_limit.rlim_cur)
      setrlimit(RLIMIT_FSIZE, &limit);
  }
  int status = run_gradlow(argc, const_cast<char **>(args.data()));
  fflush(stdout);
  if (limit_step != 0) {
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, saved_handler);
  }
  if (status != 0 && status != 1 && status != 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The program's messages would only slow the fuzzer down.
  show = getenv("FUZZ_RUN_SHOW") != nullptr;
  int null_fd = show ? -1 : open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
  const char *tmp = getenv("TMPDIR");
  if (tmp == nullptr || *tmp == '\0') tmp = "/tmp";
  snprintf(work_dir, sizeof work_dir, "%s/gradlow-fuzz-XXXXXX", tmp);
  if (mkdtemp(work_dir) == nullptr) {
    perror("fuzz_run: cannot make the work directory");
    abort();
  }
  home_fd = open(".", O_RDONLY | O_DIRECTORY);
  if (home_fd < 0) {
    perror("fuzz_run: cannot open the current directory");
    abort();
  }
  atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  if (work_dir[0] == '\0') LLVMFuzzerInitialize(nullptr, nullptr);
  if (chdir(work_dir) != 0) abort();
  run_once(data, size);
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    empty_dir(fd);
    close(fd);
  }
  if (fchdir(home_fd) != 0) abort();
  return 0;
}
