// The input analysis: which side the loaded file is on (compressed savegame
// or bare data), which variant it is, where its data lies, what its title is
// and whether its file checksum holds; it settles the operation.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "io/io.h"
#include "misc/misc.h"
#include "rle/rle.h"
#include "ui/ui.h"

// The least a compressed savegame holds beyond its title: the title checksum,
// two bytes of RLE data and the file checksum.
static constexpr uint32_t COMPRESSED_OVERHEAD = 8;

char *alloc_titlebuf(uint32_t title_length) {
  internal_check(title_length <= UINT32_MAX - 2, "TitleBufferSizeWraps");
  uint32_t size = title_length + 2;
  if (size < TTx_MAX_TITLE_LENGTH + 2) size = TTx_MAX_TITLE_LENGTH + 2;
  return static_cast<char *>(malloc(size));
}

// The operation replaced by the analysis must be the default or the one it
// becomes.
static void settle_operation(op_params *opp, operation_code operation) {
  internal_check(opp->operation == OP_DEFAULT || opp->operation == operation,
                 "OperationAlreadyChosen");
  opp->operation = operation;
}

// Fills the format of a compressed savegame of the settled variant, after
// the file type line. Returns 0, or 9 when the file is too short to hold the
// title, both checksums and any data: a forced variant, or a Deluxe title
// checksum in a file of 49 to 54 bytes, can leave that.
static int set_compressed_format(op_params *opp, const data_buf *buf) {
  uint32_t title_length = sv_title_length(opp->sv_version);
  ui_file_type(opp, 0);
  if (buf->len < title_length + COMPRESSED_OVERHEAD) {
    ui_too_short_for_variant(opp->sv_version);
    return 9;
  }
  savegame_format *format = &opp->sv_format;
  format->title_length = title_length;
  format->checksum_adjust = sv_checksum_adjust(opp->sv_version);
  format->data_offset = title_length + 2;
  format->data_length = buf->len - title_length - 6;
  return 0;
}

// The main-menu savegame's file checksum has the variant's addend negated,
// but for the Demonstration's.
static void take_title_dat_addend(op_params *opp) {
  if (opp->sv_version != SV_VER_TTPD) {
    opp->sv_format.checksum_adjust = -opp->sv_format.checksum_adjust;
  }
}

// A file named TITLE.DAT is the main-menu savegame, unless an option chose.
static void settle_title_dat_by_name(op_params *opp, const char *infname) {
  if (!opp->title_dat_forced) opp->is_title_dat = has_suffix_nocase(infname, "TITLE.DAT");
  if (!opp->is_title_dat) return;
  take_title_dat_addend(opp);
  ui_treated_as_title_dat();
}

// Copies the stored title, up to its first NUL, into a new NUL-padded title
// buffer and shows it. Returns the buffer, or null after the report.
static char *copy_stored_title(const uint8_t *buf, uint32_t title_length) {
  char *titlebuf = alloc_titlebuf(title_length);
  if (titlebuf == nullptr) {
    ui_out_of_memory();
    return nullptr;
  }
  size_t text_length = strnlen(reinterpret_cast<const char *>(buf), title_length);
  memcpy(titlebuf, buf, text_length);
  memset(titlebuf + text_length, 0, title_length + 1 - text_length);
  ui_game_title(titlebuf);
  return titlebuf;
}

// Computes the file checksum and shows it beside the stored one. The
// Demonstration shares Transport Tycoon's title rule; only its file checksum
// addend tells it apart, so a Transport Tycoon file whose sum fits the
// Demonstration's addend instead becomes one, unless the variant was forced.
static uint32_t check_file_checksum(op_params *opp, const data_buf *buf, uint32_t stored) {
  savegame_format *format = &opp->sv_format;
  ui_computing_checksum();
  uint32_t computed = file_checksum(buf->ptr, buf->len - 4, format->checksum_adjust);
  int32_t demo_adjust = sv_checksum_adjust(SV_VER_TTPD);
  uint32_t as_demo = computed - static_cast<uint32_t>(format->checksum_adjust) +
                     static_cast<uint32_t>(demo_adjust);
  int demo = computed != stored && !opp->sv_ver_forced && opp->sv_version == SV_VER_TTO &&
             as_demo == stored;
  if (demo) {
    opp->sv_version = SV_VER_TTPD;
    format->checksum_adjust = demo_adjust;
    computed = stored;
  }
  ui_checksum_result(computed, stored, demo);
  if (demo) ui_demo_detected();
  return computed;
}

// A wrong checksum before decoding: the sum of a renamed TITLE.DAT (the
// addend negated) makes it one; anything else is an error that -f passes.
// Returns 0 with *computed settled, or 3 after the abort notice.
static int accept_checksum_for_decoding(op_params *opp, uint32_t stored, uint32_t *computed) {
  if (*computed == stored) return 0;
  savegame_format *format = &opp->sv_format;
  uint32_t as_title_dat = *computed - 2u * static_cast<uint32_t>(format->checksum_adjust);
  if (!opp->is_title_dat && !opp->title_dat_forced && opp->sv_version != SV_VER_TTPD &&
      as_title_dat == stored) {
    opp->is_title_dat = 1;
    take_title_dat_addend(opp);
    *computed = stored;
    ui_title_dat_recognized();
    return 0;
  }
  ui_checksum_incorrect();
  return proceed_if_forced(opp->force) ? 0 : 3;
}

static int analyze_compressed(op_params *opp, file_info *finfo, char **titlebufp,
                              analysis_result *result) {
  const data_buf *buf = &finfo->buf;
  finfo->buf_data_type = BUFDATA_TT_RLE;
  int failure = set_compressed_format(opp, buf);
  if (failure != 0) return failure;
  settle_title_dat_by_name(opp, finfo->infname);
  char *titlebuf = copy_stored_title(buf->ptr, opp->sv_format.title_length);
  if (titlebuf == nullptr) return 2;

  uint32_t stored = get_le32(buf->ptr + buf->len - 4);
  uint32_t computed = check_file_checksum(opp, buf, stored);
  // A wrong checksum is the checksum correction's business.
  if (opp->operation != OP_CHKSUM) {
    failure = accept_checksum_for_decoding(opp, stored, &computed);
    if (failure != 0) {
      free(titlebuf);
      return failure;
    }
    settle_operation(opp, OP_DECODE);
  }
  result->computed_checksum = computed;
  result->stored_checksum = stored;
  *titlebufp = titlebuf;
  return 0;
}

// The TTDPatch findings of bare Deluxe data longer than the standard size.
struct ttdp_findings {
  int32_t ttdp;
  uint32_t ext_chunk_count;
  int32_t new_format;
  int32_t error_forced;
};

// Recognises TTDPatch data in a file whose size matched no variant; makes it
// a Deluxe file when it fits. Returns 0 (recognised or not), or 8 for a
// broken new-format structure without -f.
static int detect_ttdpatch(op_params *opp, const data_buf *buf, ttdp_findings *found) {
  if (buf->len <= TTD_BIG_SIZE) return 0;
  int8_t ext_byte = static_cast<int8_t>(buf->ptr[TTDP_EXT_BYTE_OFFSET]);
  if (ext_byte < 0 || ext_byte > TTDP_MAX_EXT_BYTE) return 0;
  found->ttdp = ttdp_from_ext_byte(ext_byte);
  found->new_format = memcmp(buf->ptr + TTDP_MAGIC_OFFSET, "TTDp", 4) == 0;
  found->ext_chunk_count =
      get_le16(buf->ptr + (found->new_format ? TTDP_NEW_COUNT_OFFSET : TTDP_OLD_COUNT_OFFSET));
  int32_t walk = ttdp_walk_chunks(buf, found->ttdp, found->ext_chunk_count);

  if (found->new_format) {
    ui_ttdp_new_format();
    if (walk > 0) ui_unknown_trailing_data();
    if (walk < 0) {
      ui_ttdp_data_error();
      if (!proceed_if_forced(opp->force)) return 8;
      found->error_forced = 1;
    }
    opp->sv_version = SV_VER_TTD;
  } else if (walk == 0) {
    // Without the marker only an exact fit is evidence of TTDPatch data.
    ui_ttdp_old_format();
    opp->sv_version = SV_VER_TTD;
  }
  return 0;
}

// Copies the title's source text, the base name of `infname` up to its last
// '.', into a new buffer; null when memory runs out.
static char *name_text_of(const char *infname) {
  const char *base = base_name(infname);
  const char *dot = strrchr(base, '.');
  size_t length = dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
  char *text = static_cast<char *>(malloc(length + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, base, length);
  text[length] = '\0';
  return text;
}

// The extension byte of a file that its size names as Deluxe data must
// stand for the multiplier of that size. Returns 0 (also past the error with
// -f, then noted in `found`), or 5 after the abort notice.
static int check_extension_byte(const op_params *opp, const data_buf *buf, ttdp_findings *found) {
  internal_check(opp->sv_version == SV_VER_TTD && !opp->sv_ver_forced && buf->len >= TTD_BIG_SIZE,
                 "MultiplierWithoutDeluxeData");
  int8_t ext_byte = static_cast<int8_t>(buf->ptr[TTDP_EXT_BYTE_OFFSET]);
  if (ttdp_from_ext_byte(ext_byte) == found->ttdp) return 0;
  ui_bad_extension_byte(ext_byte, found->ttdp);
  if (!proceed_if_forced(opp->force)) return 5;
  found->error_forced = 1;
  return 0;
}

// Makes the title buffer of bare data from `title_arg` (the -title text) or
// else from the input's name, unescaped, and shows it. The title may fill
// its whole field, as a decoded savegame's title may: the game reads the
// field by its length, and the buffer keeps a NUL behind it. Returns 0 with
// *titlebuf set, or 6 or 7 when memory runs out.
static int title_from_name(const op_params *opp, const char *infname, const char *title_arg,
                           char **titlebuf) {
  char *namebuf = nullptr;
  const char *name_text = title_arg;
  if (name_text == nullptr) {
    namebuf = name_text_of(infname);
    if (namebuf == nullptr) {
      ui_out_of_memory();
      return 6;
    }
    name_text = namebuf;
  }
  uint32_t title_length = opp->sv_format.title_length;
  *titlebuf = alloc_titlebuf(title_length);
  if (*titlebuf == nullptr) {
    free(namebuf);
    ui_out_of_memory();
    return 7;
  }
  memset(*titlebuf, 0, title_length + 2);
  fname_to_title(*titlebuf, name_text, title_length, opp);
  ui_game_title(*titlebuf);
  free(namebuf);
  return 0;
}

// Whether the output argument names a file (no directory) called TITLE.DAT
// in any letter case.
static bool names_title_dat_output(const char *outpname) {
  return outpname != nullptr && has_suffix_nocase(outpname, "TITLE.DAT") &&
         !names_output_directory(outpname);
}

// Names the variant of bare data by its size, or, where no size fits, by
// TTDPatch's extended data; a forced variant stays. Returns 0, 8 for broken
// TTDPatch structures without -f, or 4 when nothing fits.
static int settle_uncompressed_variant(op_params *opp, const data_buf *buf, ttdp_findings *found) {
  if (opp->sv_ver_forced) return 0;
  opp->sv_version = sv_version_by_size(buf->len);
  if (opp->sv_version == SV_VER_TTD) found->ttdp = 1;
  if (opp->sv_version != SV_VER_UNKNOWN) return 0;
  ui_size_unknown();
  if (detect_ttdpatch(opp, buf, found) != 0) return 8;
  if (opp->sv_version != SV_VER_UNKNOWN) return 0;
  ui_file_type_unknown();
  return 4;
}

// Fills the format of bare data, the whole file to be encoded, and shows the
// file type. The game reads a file named TITLE.DAT as its main-menu savegame,
// whose checksum differs: an output so named gets it, unless an option chose.
static void set_uncompressed_format(op_params *opp, const file_info *finfo) {
  if (!opp->title_dat_forced && names_title_dat_output(finfo->outpname)) opp->is_title_dat = 1;
  savegame_format *format = &opp->sv_format;
  format->checksum_adjust = sv_checksum_adjust(opp->sv_version);
  if (opp->is_title_dat) take_title_dat_addend(opp);
  format->title_length = sv_title_length(opp->sv_version);
  format->data_offset = 0;
  format->data_length = finfo->buf.len;
  ui_file_type(opp, 1);
}

static int analyze_uncompressed(op_params *opp, file_info *finfo, char **titlebufp,
                                analysis_result *result) {
  const data_buf *buf = &finfo->buf;
  finfo->buf_data_type = BUFDATA_RAW;
  ttdp_findings found = {.ttdp = 0, .ext_chunk_count = 0, .new_format = 0, .error_forced = 0};
  int failure = settle_uncompressed_variant(opp, buf, &found);
  if (failure != 0) return failure;
  set_uncompressed_format(opp, finfo);
  settle_operation(opp, OP_ENCODE);
  if (found.ttdp != 0 && check_extension_byte(opp, buf, &found) != 0) return 5;
  // Standard input has no name to take the title from.
  if (*titlebufp == nullptr && names_standard_stream(finfo->infname)) {
    ui_no_title_for_standard_input();
    return 10;
  }
  char *titlebuf = nullptr;
  failure = title_from_name(opp, finfo->infname, *titlebufp, &titlebuf);
  if (failure != 0) return failure;

  result->ttdp = found.ttdp;
  result->ext_chunk_count = found.ext_chunk_count;
  result->ttdp_new_format = found.new_format;
  result->error_forced = found.error_forced;
  *titlebufp = titlebuf;
  return 0;
}

int analyze_input(op_params *opp, file_info *finfo, char **titlebufp, analysis_result *result) {
  internal_check(titlebufp != nullptr, "TitleBufferSlotMissing");
  internal_check(finfo->buf.ptr != nullptr && finfo->buf.len >= 8, "InputNotLoaded");
  internal_check(!opp->sv_form_forced, "ManualFormatNotImplemented");

  bool compressed = false;
  switch (opp->operation) {
    case OP_DECODE:
    case OP_CHKSUM:
      if (!opp->sv_ver_forced) {
        opp->sv_version = sv_version_by_title(finfo->buf.ptr, finfo->buf.len);
        if (opp->sv_version == SV_VER_UNKNOWN) {
          ui_savegame_type_unknown();
          return 1;
        }
      }
      compressed = true;
      break;
    case OP_ENCODE:
      break;
    case OP_DEFAULT:
      if (!has_suffix_nocase(finfo->infname, ".big")) {
        sv_version_code by_title = sv_version_by_title(finfo->buf.ptr, finfo->buf.len);
        compressed = by_title != SV_VER_UNKNOWN;
        if (!compressed) {
          ui_not_a_savegame();
        } else if (!opp->sv_ver_forced) {
          opp->sv_version = by_title;
        }
      }
      break;
  }
  return compressed ? analyze_compressed(opp, finfo, titlebufp, result)
                    : analyze_uncompressed(opp, finfo, titlebufp, result);
}
