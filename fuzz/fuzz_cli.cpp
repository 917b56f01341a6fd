// Fuzz target: the command-line parser. The input, split at its NUL bytes,
// is the argument vector (at most MAX_ARGS elements, each in a buffer of its
// own size). After parsing, the record must hold only values that some
// option can set, every stored text must point into the arguments, and the
// arguments must be unchanged. Any broken property stops with a trap.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/cli.h"
#include "records.h"
#include "ui/ui.h"

namespace {

constexpr size_t MAX_ARGS = 10;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool points_into(const char *p, const std::vector<std::vector<char>> &args) {
  for (const std::vector<char> &a : args) {
    if (p >= a.data() && p < a.data() + a.size()) return true;
  }
  return false;
}

bool is_one_style(int32_t v) {
  return v == FNAME_ESCAPE_AT || v == FNAME_ESCAPE_URL || v == FNAME_ESCAPE_HASHX ||
         v == FNAME_ESCAPE_0X;
}

void check_record(const program_params &p, const std::vector<std::vector<char>> &args) {
  const op_params &op = p.op;
  check(op.sv_version >= SV_VER_UNKNOWN && op.sv_version <= SV_VER_TTD);
  check(op.sv_ver_forced == (op.sv_version != SV_VER_UNKNOWN ? 1 : 0));
  // What no option sets keeps the product's defaults.
  const program_params &d = default_params;
  check(std::memcmp(&op.sv_format, &d.op.sv_format, sizeof op.sv_format) == 0 &&
        op.sv_form_forced == d.op.sv_form_forced);
  check(op.is_title_dat == 0 || op.is_title_dat == 1);
  check(op.title_dat_forced == (op.is_title_dat | op.title_dat_forced) && op.title_dat_forced <= 1);
  check(op.operation >= OP_DEFAULT && op.operation <= OP_CHKSUM);
  check(op.force == 0 || op.force == 1);
  check(op.eight_bit_names == 0 || op.eight_bit_names == 1);
  check(is_one_style(op.write_escape_mode));
  check((op.read_escape_modes & ~15) == 0);
  // The written style is always read back too, unless no style option was
  // given (then the run sequence fills in the default read set).
  check(op.read_escape_modes == 0 ? op.write_escape_mode == d.op.write_escape_mode
                                  : (op.read_escape_modes & op.write_escape_mode) != 0);
  // The defaults, or what -m sets.
  check((op.rle_min_code == d.op.rle_min_code && op.rle_max_literal == d.op.rle_max_literal) ||
        (op.rle_min_code == -128 && op.rle_max_literal == 128));

  const file_info &fi = p.fi;
  check(fi.buf.ptr == d.fi.buf.ptr && fi.buf.len == d.fi.buf.len && fi.outfname == d.fi.outfname &&
        fi.buf_data_type == d.fi.buf_data_type);
  check(fi.loaded.device == d.fi.loaded.device && fi.loaded.inode == d.fi.loaded.inode &&
        fi.loaded.size == d.fi.loaded.size && fi.loaded.modified_ns == d.fi.loaded.modified_ns &&
        fi.loaded.changed_ns == d.fi.loaded.changed_ns && fi.loaded.known == d.fi.loaded.known);
  check(fi.slot_free == d.fi.slot_free);
  check(fi.infname == nullptr || points_into(fi.infname, args));
  check(fi.outpname == nullptr || points_into(fi.outpname, args));
  check(p.title_arg == nullptr || points_into(p.title_arg, args));
  const char *ext = fi.save_ext;
  check(ext[3] == '\0');
  if (ext[0] == '\0') {
    check(ext[1] == '\0' && ext[2] == '\0');
  } else {
    check(ext[0] == 'S' && (ext[1] == 'V' || ext[1] == 'S') && ext[2] >= '0' &&
          ext[2] <= (ext[1] == 'V' ? '2' : '1'));
    check(op.title_dat_forced == 1);
  }
  check(std::strchr("?TCHYP", ext[4]) != nullptr && ext[4] != '\0');
  check(p.show_help == 0 || p.show_help == 1 || p.show_help == HELP_VERSION_ONLY);
  check(p.msg_mode >= MSG_MODE_STDMSG && p.msg_mode <= MSG_MODE_STDERR);
  check(p.list_mode == LIST_NONE || p.list_mode == LIST_TABLE);
  check(p.json == 0 || p.json == 1);
  check(p.conversion_option == nullptr
            ? p.conversion_option_len == 0
            : points_into(p.conversion_option, args) && p.conversion_option_len > 0);
  const map_options &map = p.map;
  check(map.on == 0 || map.on == 1);
  check(map.style >= MAP_STYLE_TERRAIN && map.style <= MAP_STYLE_HEIGHT);
  check(map.scale >= 1 && map.scale <= MAP_SCALE_MAX);
  check(map.output == nullptr || points_into(map.output, args));
  check(map.refused == nullptr ? map.refused_len == 0
                               : points_into(map.refused, args) && map.refused_len > 0);
  check(map.tuning == nullptr ? map.tuning_len == 0
                              : points_into(map.tuning, args) && map.tuning_len > 0);
  // No room for names was given, so none was collected.
  check(p.files.names == d.files.names && p.files.count == d.files.count);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The parser's complaints go to the message channel, and that to nowhere;
  // the fuzzer's own reports on standard error stay visible.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::vector<char>> args;
  size_t start = 0;
  while (start < size && args.size() < MAX_ARGS) {
    const void *nul = std::memchr(data + start, 0, size - start);
    size_t end =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
    std::vector<char> a(data + start, data + end);
    a.push_back('\0');
    args.push_back(std::move(a));
    start = end + 1;
  }
  const std::vector<std::vector<char>> originals = args;
  std::vector<const char *> argv;
  for (const std::vector<char> &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  program_params ppar = default_params;
  init_channels();
  select_channels(MSG_MODE_STDOUT);
  int rc = parse_command_line(&ppar, argv.data());
  init_channels();

  // Only the map's settings have handlers that fail, on an argument they
  // do not take.
  check(rc >= 0 && rc <= 4);
  check(rc != 3 || ppar.map.tuning != nullptr);
  check(args == originals);
  check_record(ppar, args);
  return 0;
}
