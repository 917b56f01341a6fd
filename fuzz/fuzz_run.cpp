// Fuzz target: the whole program on arbitrary file bytes. Each input is
// written as the input file into a private temporary directory, and the
// program runs there on an argument vector chosen by the first six bytes:
// the operation or a listing, a forced variant, -f, -m, -td, extension and
// letter options, escape styles, message channels, the input name, the
// output (none, a file, a directory, a directory holding savegames already,
// a file already there), and the standard streams (the input as standard
// input, read in part first; standard output a file, named or not, or the
// very file of standard error). The program's messages go to /dev/null
// (unless FUZZ_RUN_SHOW is set, for looking into one input); the
// sanitizers' reports keep the fuzzer's standard error. A failed internal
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
//   byte 4: bits 0-1 mode (a conversion; -l; -l --json; -l of the input
//           and "-"), bits 2-3 standard input (the null device; the input
//           file, named "-"; the same, read from its middle; the input file
//           as standard input, named as it is), bits 4-5 standard output
//           (the null device; a file, the output "-"; a file, the output
//           named as that file; a file that standard error is too, the
//           output "-"), bits 6-7 what the output file already is (nothing;
//           a small file; a symbolic link to the input; a hard link to it)
//   byte 5: bit 0 a recipe's data encoded into a whole compressed savegame
//           (a Deluxe title, a Transport Tycoon or Demonstration one by the
//           data's size), bit 1 its file checksum wrong, bit 2 -8, bit 3
//           -xca, bits 4-5 the channels (-stdout, -stderr, -stdmsg, none),
//           bit 6 the output named out.SV1 (with bit 7: out.big) instead of
//           out.bin, bit 7 -name instead of -title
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
#include <string>
#include <vector>

#include "driver/driver.h"
#include "rle/rle.h"

namespace {

char work_dir[4096];  // the private directory, absolute
int home_fd = -1;     // where the fuzzer was started, restored after each run
bool show = false;    // FUZZ_RUN_SHOW set: keep the messages, print each command

// Where the sanitizers report: the fuzzer's standard error as it was at the
// start, whatever descriptor 2 is during a run. Weak: a build without them.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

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

// Puts the bare data `raw` into a whole compressed savegame as the encoder
// would: a title field and its checksum, the RLE data, the file checksum of
// the variant that the data's size names (Deluxe for any other), wrong by
// one when `bad_sum`.
std::vector<uint8_t> encode_savegame(const std::vector<uint8_t> &raw, bool bad_sum) {
  static std::vector<uint8_t> *out = nullptr;
  static std::vector<uint8_t> encoded;
  sv_version_code version = sv_version_by_size(static_cast<uint32_t>(raw.size()));
  if (version == SV_VER_UNKNOWN) version = SV_VER_TTD;
  const uint32_t title_length = sv_title_length(version);
  encoded.assign(title_length, 0);
  memcpy(encoded.data(), "Fuzz game", 9);
  const uint16_t tsum = title_checksum(encoded.data(), title_length);
  encoded.push_back(static_cast<uint8_t>(tsum));
  encoded.push_back(static_cast<uint8_t>(tsum >> 8));
  uint32_t sum = 0;
  file_checksum_bytes(encoded.data(), static_cast<uint32_t>(encoded.size()), &sum);
  out = &encoded;
  auto append = [](const uint8_t *bytes, uint32_t count) {
    out->insert(out->end(), bytes, bytes + count);
    return 0;
  };
  rle_encode(raw.data(), static_cast<uint32_t>(raw.size()), append, &sum, -124, 124);
  sum += static_cast<uint32_t>(sv_checksum_adjust(version)) + (bad_sum ? 1 : 0);
  for (int i = 0; i < 4; i++) encoded.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  return encoded;
}

// The standard descriptors as the fuzzer has them, put back after each run.
int saved_fds[3] = {-1, -1, -1};

// Puts `fd` (opened by the caller, or -1 for the null device) on standard
// descriptor `target` for one run.
void redirect(int target, int fd) {
  if (fd < 0) fd = open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
  if (fd < 0) return;
  dup2(fd, target);
  close(fd);
}

void restore_standard_descriptors() {
  fflush(stdout);
  for (int fd = 0; fd <= 2; fd++) {
    if (saved_fds[fd] >= 0) dup2(saved_fds[fd], fd);
  }
  clearerr(stdin);
  clearerr(stdout);
}

void run_once(const uint8_t *data, size_t size) {
  const uint8_t b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3], b4 = data[4], b5 = data[5];
  const uint8_t *body = data + 6;
  const size_t body_len = size - 6;

  const char *in_name = input_names[b1 & 7];
  if ((b1 & 7) == 7) mkdir("sub", 0700);
  if (b3 & 0x02) {
    mkdir(in_name, 0700);
  } else if (b3 & 0x01) {
    // no input file at all
  } else if (b1 & 0x80) {
    std::vector<uint8_t> built = build_from_recipe(body, body_len);
    if (b5 & 0x01) built = encode_savegame(built, (b5 & 0x02) != 0);
    if (!write_file(in_name, built.data(), built.size())) return;
  } else if (!write_file(in_name, body, body_len)) {
    return;
  }

  const int out_mode = (b1 >> 3) & 3;
  static const char *const out_files[4] = {"out.bin", "out.SV1", "out.bin", "out.big"};
  const char *out_file = out_files[(b5 >> 6) & 3];
  const char *out_name = out_mode == 0 ? nullptr : out_mode == 1 ? out_file : "out/";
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

  // What the output file already is, when one is named.
  const int existing = (b4 >> 6) & 3;
  if (out_mode == 1 && existing == 1) write_file(out_file, body, body_len < 64 ? body_len : 64);
  if (out_mode == 1 && existing == 2) symlink(in_name, out_file);
  if (out_mode == 1 && existing == 3) link(in_name, out_file);

  // The standard streams of the run.
  const int stdin_mode = (b4 >> 2) & 3;
  const int stdout_mode = (b4 >> 4) & 3;
  const bool input_is_stdin = stdin_mode == 1 || stdin_mode == 2;
  redirect(0, stdin_mode == 0 ? -1 : open(in_name, O_RDONLY));
  // Nothing of an earlier run left in the stream's buffer; standing in the
  // middle of the file when so chosen.
  fseek(stdin, stdin_mode == 2 ? static_cast<long>(body_len / 2) : 0, SEEK_SET);
  clearerr(stdin);
  int out_fd = stdout_mode == 0 ? -1 : open("std.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (show && stdout_mode == 0) out_fd = dup(saved_fds[1]);
  redirect(1, out_fd);
  if (stdout_mode == 3) {
    dup2(1, 2);
  } else if (!show) {
    redirect(2, -1);
  }
  const char *data_out = stdout_mode == 1 || stdout_mode == 3 ? "-"
                         : stdout_mode == 2                   ? "std.out"
                                                              : out_name;
  const char *in_arg = input_is_stdin ? "-" : in_name;

  std::vector<const char *> args = {"gradlow"};
  static const char *const ops[4] = {nullptr, "-d", "-e", "-c"};
  static const char *const variants[4] = {nullptr, "-ttd", "-tto", "-ttpd"};
  static const char *const styles[4] = {nullptr, "-u", "-xch", "-xcp"};
  static const char *const channels[4] = {"-stdout", "-stderr", "-stdmsg", nullptr};
  const int mode = b4 & 3;
  const bool listing = mode != 0;
  // A listing refuses the options that only a conversion takes: those are
  // left out of it, so that the listing itself runs.
  if (listing) {
    args.push_back("-l");
    if (mode == 2) args.push_back("--json");
  }
  if (!listing && ops[b0 & 3]) args.push_back(ops[b0 & 3]);
  if (variants[(b0 >> 2) & 3]) args.push_back(variants[(b0 >> 2) & 3]);
  if (!listing && (b0 & 0x10)) args.push_back("-f");
  if (!listing && (b0 & 0x20)) args.push_back("-m");
  if (b0 & 0x40) args.push_back("-td");
  if (!listing && (b0 & 0x80)) args.push_back("-ss0");
  if (styles[(b1 >> 5) & 3]) args.push_back(styles[(b1 >> 5) & 3]);
  if (!listing && (b2 & 0x01))
    args.push_back(b5 & 0x80 ? "-name=Fuzz game" : "-title=Fuzz: 100% #1");
  if (!listing && (b2 & 0x02)) args.push_back("-trp");
  if (!listing && (b2 & 0x04)) args.push_back("-sv2");
  if (b2 & 0x08) args.push_back("-7");
  if (b5 & 0x04) args.push_back("-8");
  if (b5 & 0x08) args.push_back("-xca");
  if (!listing && (b2 & 0x20)) args.push_back("-trc");
  if (!listing && (b3 & 0x04)) args.push_back("-ss1");
  if (!listing && (b3 & 0x08)) args.push_back("-sv0");
  if (!listing && (b3 & 0x10)) args.push_back("-try");
  if (channels[(b5 >> 4) & 3]) args.push_back(channels[(b5 >> 4) & 3]);
  if (listing) {
    args.push_back(in_arg);
    if (mode == 3) args.push_back(input_is_stdin ? in_name : "-");
    if (out_name) args.push_back(out_name);
  } else if (b2 & 0x10) {
    args.push_back("-i");
    args.push_back(in_arg);
    if (data_out) {
      args.push_back("-o");
      args.push_back(data_out);
    }
  } else {
    args.push_back(in_arg);
    if (data_out) args.push_back(data_out);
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
  restore_standard_descriptors();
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
  // The sanitizers keep reporting to the fuzzer's standard error while a
  // run has another file or the null device on descriptor 2.
  int report_fd = dup(STDERR_FILENO);
  if (report_fd >= 0 && __sanitizer_set_report_fd != nullptr) {
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(report_fd)));
  }
  saved_fds[0] = dup(STDIN_FILENO);
  saved_fds[2] = dup(STDERR_FILENO);
  int null_fd = show ? -1 : open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
  saved_fds[1] = dup(STDOUT_FILENO);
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
  if (size < 6) return 0;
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
