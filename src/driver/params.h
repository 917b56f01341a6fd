// The parameter record of one run: every choice of the command line, the
// savegame format once the analysis has settled it, the loaded input file and
// the names of the files involved. A leaf header: it includes no module, so
// every module can use the record without include cycles.
#ifndef GRADLOW_DRIVER_PARAMS_H
#define GRADLOW_DRIVER_PARAMS_H

#include <cstdint>

enum operation_code : int32_t {
  OP_DEFAULT = 0,  // the analysis chooses decoding or encoding
  OP_DECODE = 1,
  OP_ENCODE = 2,
  OP_CHKSUM = 3,
};

enum sv_version_code : int32_t {
  SV_VER_UNKNOWN = 0,
  SV_VER_TTPD = 1,  // Transport Tycoon Playable Demonstration
  SV_VER_TTO = 2,   // Transport Tycoon, before its Deluxe edition
  SV_VER_TTD = 3,   // Transport Tycoon Deluxe
};

enum bufdata_type : int32_t {
  BUFDATA_NONE = 0,    // nothing analysed yet
  BUFDATA_RAW = 1,     // uncompressed savegame data
  BUFDATA_TT_RLE = 2,  // title, title checksum, RLE data, file checksum
};

// Bits, so that a set of read styles fits one number.
enum fname_escape : int32_t {
  FNAME_ESCAPE_AT = 1,     // "@" and two hex digits
  FNAME_ESCAPE_URL = 2,    // "%" and two hex digits
  FNAME_ESCAPE_HASHX = 4,  // "#x" and two hex digits
  FNAME_ESCAPE_0X = 8,     // "_0x" and two hex digits
};

enum msg_mode_code : int32_t {
  MSG_MODE_STDMSG = 0,  // messages to stdout, errors to stderr
  MSG_MODE_STDOUT = 1,  // everything to stdout
  MSG_MODE_STDERR = 2,  // everything to stderr
};

static_assert(OP_DECODE == 1 && OP_ENCODE == 2 && OP_CHKSUM == 3);
static_assert(SV_VER_TTPD == 1 && SV_VER_TTO == 2 && SV_VER_TTD == 3);
static_assert(BUFDATA_RAW == 1 && BUFDATA_TT_RLE == 2);
static_assert(FNAME_ESCAPE_AT == 1 && FNAME_ESCAPE_URL == 2 && FNAME_ESCAPE_HASHX == 4 &&
              FNAME_ESCAPE_0X == 8);
static_assert(MSG_MODE_STDOUT == 1 && MSG_MODE_STDERR == 2);

// The longest title field of any variant.
constexpr uint32_t TTx_MAX_TITLE_LENGTH = 47;

struct savegame_format {
  uint32_t title_length;    // bytes of the title field: 39 or 47
  uint32_t data_offset;     // where the data to convert begins in the buffer
  uint32_t data_length;     // bytes of that data
  int32_t checksum_adjust;  // addend of the file checksum, negative for TITLE.DAT
};

struct op_params {
  sv_version_code sv_version;  // game variant
  int32_t sv_ver_forced;       // flag: variant given on the command line
  savegame_format sv_format;   // layout, filled by the analysis
  int32_t sv_form_forced;      // flag: never set; a manual format is unsupported
  int32_t is_title_dat;        // flag: the main-menu savegame TITLE.DAT
  int32_t title_dat_forced;    // flag: is_title_dat decided on the command line
  operation_code operation;    // what the run does
  int32_t force;               // flag: -f, go on past non-fatal errors
  int32_t eight_bit_names;     // flag: bytes 160..255 may stand in file names
  int32_t read_escape_modes;   // set of fname_escape bits recognised when reading
  int32_t write_escape_mode;   // the one fname_escape bit used when writing
  int32_t rle_min_code;        // most negative run control byte: -124 or -128
  int32_t rle_max_literal;     // longest literal scan: 124 or 128
};

struct data_buf {
  uint8_t *ptr;  // the file's bytes, owned; null before loading
  uint32_t len;  // bytes at ptr
};

// The loaded input file as the kernel opened it, so that an update in place
// can make sure that it reaches that very file, unchanged since the load:
// a rewrite of the same size still changes its modification and change
// times.
struct file_identity {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_ns;  // last modification, nanoseconds since the epoch
  int64_t changed_ns;   // last change of content or attributes; 0 where unknown
  int32_t known;        // flag: the fields above were read from the open input
};

struct file_info {
  data_buf buf;                // the whole input file
  const char *infname;         // input file name, not owned
  const char *outpname;        // output file or directory as given, not owned
  char *outfname;              // name written to: null, outpname itself, or owned
  bufdata_type buf_data_type;  // what buf holds
  char save_ext[5];            // [0..2] extension or NUL, [3] NUL, [4] third name letter or '?'
  file_identity loaded;        // the input file that buf was loaded from
};

struct program_params {
  op_params op;
  file_info fi;
  const char *title_arg;   // -title / -name, not owned
  int32_t show_help;       // 1: -h, -? or --help; 2 (HELP_VERSION_ONLY): --version
  msg_mode_code msg_mode;  // -stdmsg, -stdout, -stderr
};

// What the analysis hands the run sequence: four 32-bit slots whose meaning
// depends on the side the input is on. Only the slots of that side are read.
struct analysis_result {
  union {
    uint32_t computed_checksum;  // compressed: file checksum computed, adjusted
    int32_t ttdp;                // uncompressed: vehicle-array multiplier, 0 unknown
  };
  union {
    uint32_t stored_checksum;  // compressed: file checksum stored in the file
    uint32_t ext_chunk_count;  // uncompressed: TTDPatch chunks announced
  };
  int32_t ttdp_new_format;  // uncompressed, flag: "TTDp" marker found
  int32_t error_forced;     // uncompressed, flag: an error was overridden with -f
};

inline constexpr program_params default_params = {
    .op =
        {
            .sv_version = SV_VER_UNKNOWN,
            .sv_ver_forced = 0,
            .sv_format =
                {.title_length = 0, .data_offset = 0, .data_length = 0, .checksum_adjust = 0},
            .sv_form_forced = 0,
            .is_title_dat = 0,
            .title_dat_forced = 0,
            .operation = OP_DEFAULT,
            .force = 0,
            .eight_bit_names = 1,
            .read_escape_modes = 0,
            .write_escape_mode = FNAME_ESCAPE_AT,
            .rle_min_code = -124,
            .rle_max_literal = 124,
        },
    .fi =
        {
            .buf = {.ptr = nullptr, .len = 0},
            .infname = nullptr,
            .outpname = nullptr,
            .outfname = nullptr,
            .buf_data_type = BUFDATA_NONE,
            .save_ext = {0, 0, 0, 0, '?'},
            .loaded =
                {.device = 0, .inode = 0, .size = 0, .modified_ns = 0, .changed_ns = 0, .known = 0},
        },
    .title_arg = nullptr,
    .show_help = 0,
    .msg_mode = MSG_MODE_STDMSG,
};

#endif  // GRADLOW_DRIVER_PARAMS_H
