// The plain records and enumerations that every module shares: the
// parameter record of one run (every choice of the command line, the
// savegame format once the analysis has settled it, the loaded input file
// and the names of the files involved), its default, what the analysis
// hands back and what it finds, and one file of a listing. The ground floor
// of the include stack: it includes no module, so that every module may
// include it.
#ifndef GRADLOW_RECORDS_H
#define GRADLOW_RECORDS_H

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
// a rewrite of the same size still changes its modification time. (Its
// change time is no sign: a file system that copies a file up on its first
// open for writing, as overlay file systems do, changes that alone.)
struct file_identity {
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t modified_ns;  // last modification, nanoseconds since the epoch
  int32_t regular;      // flag: a regular file, which can be updated in place
  int32_t known;        // flag: the fields above were read from the open input
};

// One owner for each name and buffer: the record owns `buf` (released with
// release_input) and `outfname` (made by the naming or copied from the
// argument, released with free()), and the run that made it releases both;
// the names of the command line are its own.
struct file_info {
  data_buf buf;                // the whole input file
  const char *infname;         // input file name, not owned
  const char *outpname;        // output file or directory as given, not owned
  char *outfname;              // owned: the name written to, null until the output is chosen
  bufdata_type buf_data_type;  // what buf holds
  char save_ext[5];            // [0..2] extension or NUL, [3] NUL, [4] third name letter or '?'
  file_identity loaded;        // the input file that buf was loaded from
  int32_t slot_free;           // flag: outfname ends in a free slot that the slot search chose
};

// The pictures --map draws.
enum map_style_code : int32_t {
  MAP_STYLE_TERRAIN = 0,  // what lies on each tile, land shaded by height
  MAP_STYLE_OWNERS = 1,   // who owns each tile
  MAP_STYLE_HEIGHT = 2,   // grey by height
};

// Pixels along the edge of one tile: --map-scale.
constexpr int32_t MAP_SCALE_DEFAULT = 2;
constexpr int32_t MAP_SCALE_MAX = 8;

// What --map draws, and the first option it refuses.
struct map_options {
  int32_t on;            // flag: --map, a picture of each file
  map_style_code style;  // --map-style
  int32_t scale;         // --map-scale: pixels a tile edge, 1..MAP_SCALE_MAX
  const char *output;    // the argument of -o: with --map the one output, never a bare name
  const char *refused;   // the first option given that --map refuses, as typed, or null
  uint32_t refused_len;
  const char *tuning;  // the first --map-style or --map-scale, as typed, or null
  uint32_t tuning_len;
};

enum list_mode_code : int32_t {
  LIST_NONE = 0,      // a conversion
  LIST_TABLE = 1,     // -l: a table for people
  LIST_JSON = 2,      // -l --json: one JSON object a file
  LIST_DETAILED = 3,  // -l -v: a block of everything known for each file
};

// The names the command line gives, in order: the bare arguments and those
// of -i. The run sequence supplies room for one a command-line argument.
struct name_list {
  const char **names;  // not owned, nor the texts; null: not collected
  uint32_t count;
};

struct program_params {
  op_params op;
  file_info fi;
  const char *title_arg;   // -title / -name, not owned
  int32_t show_help;       // 1: -h, -? or --help; 2 (HELP_VERSION_ONLY): --version
  msg_mode_code msg_mode;  // -stdmsg, -stdout, -stderr
  list_mode_code list_mode;
  int32_t json;                   // flag: --json
  int32_t detailed;               // flag: -v, the listing's detailed form
  const char *conversion_option;  // the first option only a conversion takes, as typed, or null
  uint32_t conversion_option_len;
  name_list files;
  map_options map;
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
  int32_t data_warned;      // flag: a warning said the data is not as it should be
};

// --- What the analysis found ------------------------------------------------
//
// The analysis records everything it decides about one input in this
// record; the transcript of a conversion and the listing are both printed
// from it.

enum input_kind : int32_t {
  KIND_UNKNOWN = 0,   // neither a savegame nor bare data of a known variant
  KIND_SAVEGAME = 1,  // compressed: title, title checksum, RLE data, file checksum
  KIND_BARE = 2,      // uncompressed game data
};

enum checksum_state : int32_t {
  CHECKSUM_NONE = 0,  // bare data has none, or it was not examined
  CHECKSUM_OK = 1,
  CHECKSUM_BAD = 2,
};

enum ttdp_format_code : int32_t {
  TTDP_FORMAT_NONE = 0,  // no TTDPatch data recognised
  TTDP_FORMAT_OLD = 1,   // chunk count at 150716, chunks fit exactly
  TTDP_FORMAT_NEW = 2,   // "TTDp" marker
};

// The events of an analysis, each one message of the transcript, in the
// order they happened.
enum analysis_event : uint8_t {
  EV_NOT_A_SAVEGAME,         // no title checksum fits: taken as bare data
  EV_SAVEGAME_TYPE_UNKNOWN,  // -d or -c on a file no title checksum fits
  EV_FILE_TYPE,              // the variant and side
  EV_TOO_SHORT,              // a savegame too short for its variant
  EV_TREATED_AS_TITLE_DAT,   // named TITLE.DAT, or -td
  EV_OUT_OF_MEMORY,          // the title buffer
  EV_GAME_TITLE,             // the title
  EV_COMPUTING_CHECKSUM,     // progress line of the file checksum
  EV_CHECKSUM_RESULT,        // the two file checksums
  EV_DEMO_DETECTED,          // the Demonstration's addend fits
  EV_TITLE_DAT_RECOGNIZED,   // the main-menu savegame's addend fits
  EV_CHECKSUM_INCORRECT,     // the file checksum is wrong
  EV_SIZE_UNKNOWN,           // no variant has this size of bare data
  EV_TTDP_NEW_FORMAT,        // TTDPatch data, new format
  EV_TTDP_OLD_FORMAT,        // TTDPatch data, old format
  EV_UNKNOWN_TRAILING_DATA,  // bytes behind the last TTDPatch chunk
  EV_TTDP_DATA_ERROR,        // the TTDPatch chunks do not fit the file
  EV_DAMAGED_TITLE,          // no title checksum fits, but the data is a savegame's
  EV_FILE_TYPE_UNKNOWN,      // bare data of no variant
  EV_BAD_EXTENSION_BYTE,     // the extension byte contradicts the size
  EV_STDIN_NO_TITLE,         // bare data from standard input, no -title
  EV_PROCEEDING,             // an error passed because of -f
  EV_ABORTING,               // an error that ends the analysis
};

// More than any path through the analysis notes.
constexpr uint32_t ANALYSIS_MAX_EVENTS = 16;

struct analysis_findings {
  input_kind kind;
  sv_version_code sv_version;            // as settled so far
  int32_t sv_ver_forced;                 // flag: by -ttd, -tto or -ttpd
  int32_t is_title_dat;                  // flag: the main-menu savegame
  char title[TTx_MAX_TITLE_LENGTH + 1];  // NUL-terminated
  checksum_state title_checksum;
  checksum_state file_checksum;
  uint32_t computed_checksum;  // savegame: file checksum computed, final addend
  uint32_t stored_checksum;    // savegame: file checksum stored
  int32_t demo_detected;       // flag: the checksum made a Transport Tycoon file the Demonstration
  int32_t ttdp;                // bare Deluxe data: vehicle-array multiplier, 0 unknown
  ttdp_format_code ttdp_format;
  uint32_t ext_chunk_count;         // TTDPatch chunks announced
  int32_t ttdp_walk;                // the chunk walk: 0 exact, 1 bytes left over, -1 does not fit
  int32_t ext_byte;                 // the extension byte, as a signed byte, when it was wrong
  int32_t error_forced;             // flag: an error passed because of -f
  int32_t failure;                  // the analysis's failure code, 0 none
  sv_version_code damaged_version;  // a savegame of this variant but for its title checksum
  const char *input_name;           // the file as named, not owned; null before the analysis
  int32_t echo;                     // flag: print each event as it is noted
  uint32_t event_count;
  analysis_event events[ANALYSIS_MAX_EVENTS];
};

inline constexpr analysis_findings empty_findings = {
    .kind = KIND_UNKNOWN,
    .sv_version = SV_VER_UNKNOWN,
    .sv_ver_forced = 0,
    .is_title_dat = 0,
    .title = {},
    .title_checksum = CHECKSUM_NONE,
    .file_checksum = CHECKSUM_NONE,
    .computed_checksum = 0,
    .stored_checksum = 0,
    .demo_detected = 0,
    .ttdp = 0,
    .ttdp_format = TTDP_FORMAT_NONE,
    .ext_chunk_count = 0,
    .ttdp_walk = 0,
    .ext_byte = 0,
    .error_forced = 0,
    .failure = 0,
    .damaged_version = SV_VER_UNKNOWN,
    .input_name = nullptr,
    .echo = 0,
    .event_count = 0,
    .events = {},
};

// --- What the game data holds ------------------------------------------------
//
// The facts that whole Deluxe or Transport Tycoon game data tells about the
// game, and what in it OpenTTD 13 is known to stumble over; read by rle,
// shown by the listing.

enum name_kind : int32_t {
  NAME_UNKNOWN = 0,    // a custom name whose slot lies outside the name array
  NAME_CUSTOM = 1,     // a text of the custom-name array
  NAME_AUTOMATIC = 2,  // made by the game's name generator
  NAME_UNNAMED = 3,    // the game's "Unnamed"
  NAME_EMPTY = 4,      // no name at all
};

constexpr uint32_t CUSTOM_NAME_ROOM = 33;      // the longest custom name, 32 bytes, and a NUL
constexpr uint32_t GAME_MAX_COMPANIES = 8;     // company slots of either variant
constexpr uint32_t GAME_MAX_TOWNS = 80;        // Transport Tycoon's town records; Deluxe has 70
constexpr uint32_t GAME_TOWN_NAME_STYLES = 6;  // English .. Silly
constexpr uint32_t GAME_COLOURS = 16;          // the company colours of the Deluxe numbering

struct game_name {
  name_kind kind;
  char text[CUSTOM_NAME_ROOM];  // NAME_CUSTOM: the text, 8-bit, NUL-terminated; else ""
};

struct company_facts {
  int32_t slot;  // 0..7
  game_name name;
  game_name president;
  int32_t money;    // pounds, signed, as the file holds them
  int32_t loan;     // pounds
  int32_t colour;   // Deluxe colour number 0..15, -1 unknown
  int32_t founded;  // year
  int32_t player;   // 1 or 2 when that player slot names this company, else 0
};

struct game_facts {
  int32_t known;             // flag: whole data of a known layout was read
  int32_t year, month, day;  // the game's date
  uint32_t company_count;    // companies in use, at companies[0..count)
  company_facts companies[GAME_MAX_COMPANIES];
  int32_t towns;  // records in use
  int32_t stations;
  int32_t industries;
  int32_t vehicle_records;
  int32_t signs;
  game_name town_names[GAME_MAX_TOWNS];  // of the towns in use, in record order
  int32_t town_name_style;               // 0..5 (English .. Silly), -1 unknown
  int32_t max_loan;                      // thousands of pounds; 0 stops OpenTTD
  int32_t bad_water_tiles;               // water tiles whose detail OpenTTD 13 cannot load
  int32_t bad_water_x, bad_water_y;      // the first of them
  int32_t bad_water_detail;              // its detail byte
  int32_t unused_owner_tiles;  // rail, road, station, tunnel and bridge tiles of an unused company
};

// --- One file of a listing ---------------------------------------------------

// What a load failed at: the loader's codes, which a listing shows.
enum read_failure_code : int32_t {
  READ_OK = 0,
  READ_CANNOT_OPEN = 1,  // with read_errno
  READ_NO_SIZE = 2,      // the size could not be found, with read_errno
  READ_TOO_LARGE = 4,
  READ_TOO_SMALL = 5,  // fewer than 8 bytes
  READ_NO_MEMORY = 6,
  READ_ERROR = 7,         // with read_errno
  READ_CHANGED_SIZE = 8,  // the file ended before the size found: cut meanwhile
  READ_STDIN_CLOSED = 9,  // "-", standard input closed at the start
  READ_STDIN_DIRECTORY = 10,
  READ_STDIN_READ = 11,   // a later "-": standard input was read to its end already
  READ_NOT_REGULAR = 12,  // a named pipe or device: only "-" reads a stream
};

// Room for the escaped longest title and ".big".
constexpr uint32_t DECODED_NAME_ROOM = 5 * TTx_MAX_TITLE_LENGTH + 5;

struct list_entry {
  const char *file;  // the name as given, not owned
  read_failure_code read_failure;
  int32_t read_errno;
  uint64_t size;             // bytes read; valid when size_known
  int32_t size_known;        // flag
  analysis_findings found;   // what the file is
  analysis_findings data;    // its game data: the bare file itself, or a savegame decoded
  int32_t data_examined;     // flag: `data` holds findings
  int32_t decode_no_memory;  // flag: decoding the savegame ran out of memory
  int64_t data_size;         // bytes of game data, -1 unknown
  int32_t complete;          // 1 a whole game, 0 not, -1 unknown
  int32_t players;           // companies as the encoder counts them, -1 unknown
  int32_t landscape;         // landscape code of Deluxe data, -1 unknown
  char decoded_name[DECODED_NAME_ROOM];  // savegame: the name a decode writes, else ""
  game_facts facts;                      // what the game data holds; known only of whole data
};

// Whether the file of `entry` was read and recognised, so that the listing
// shows it whole rather than the reason.
inline bool list_entry_whole(const list_entry *entry) {
  return entry->read_failure == READ_OK && entry->found.failure == 0 &&
         entry->found.kind != KIND_UNKNOWN && !entry->decode_no_memory;
}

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
                {.device = 0, .inode = 0, .size = 0, .modified_ns = 0, .regular = 0, .known = 0},
            .slot_free = 0,
        },
    .title_arg = nullptr,
    .show_help = 0,
    .msg_mode = MSG_MODE_STDMSG,
    .list_mode = LIST_NONE,
    .json = 0,
    .detailed = 0,
    .conversion_option = nullptr,
    .conversion_option_len = 0,
    .files = {.names = nullptr, .count = 0},
    .map = {.on = 0,
            .style = MAP_STYLE_TERRAIN,
            .scale = MAP_SCALE_DEFAULT,
            .output = nullptr,
            .refused = nullptr,
            .refused_len = 0,
            .tuning = nullptr,
            .tuning_len = 0},
};

#endif  // GRADLOW_RECORDS_H
