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

// Records `event` and, for a conversion's transcript, prints it at once, so
// that a progress line shows while its step runs.
static void note(analysis_findings *found, analysis_event event) {
  internal_check(found->event_count < ANALYSIS_MAX_EVENTS, "AnalysisEventRoom");
  found->events[found->event_count++] = event;
  if (found->echo) ui_analysis_event(found, event);
}

// The -f decision after an error: goes on (1) with -f, noting that the
// findings passed an error, else 0.
static int pass_if_forced(const op_params *opp, analysis_findings *found) {
  note(found, opp->force ? EV_PROCEEDING : EV_ABORTING);
  if (opp->force) found->error_forced = 1;
  return opp->force ? 1 : 0;
}

// Ends the analysis with `failure`, recorded for the listing.
static int fail(analysis_findings *found, int failure) {
  found->failure = failure;
  return failure;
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
static int set_compressed_format(op_params *opp, const data_buf *buf, analysis_findings *found) {
  uint32_t title_length = sv_title_length(opp->sv_version);
  found->sv_version = opp->sv_version;
  found->sv_ver_forced = opp->sv_ver_forced;
  found->kind = KIND_SAVEGAME;
  note(found, EV_FILE_TYPE);
  if (buf->len < title_length + COMPRESSED_OVERHEAD) {
    note(found, EV_TOO_SHORT);
    // No savegame after all: nothing of it can be read.
    found->kind = KIND_UNKNOWN;
    return fail(found, 9);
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
static void settle_title_dat_by_name(op_params *opp, const char *infname,
                                     analysis_findings *found) {
  if (!opp->title_dat_forced) opp->is_title_dat = has_suffix_nocase(infname, "TITLE.DAT");
  found->is_title_dat = opp->is_title_dat;
  if (!opp->is_title_dat) return;
  take_title_dat_addend(opp);
  note(found, EV_TREATED_AS_TITLE_DAT);
}

// Shows the title of a filled title buffer, kept in the findings.
static void show_title(const char *titlebuf, uint32_t title_length, analysis_findings *found) {
  size_t text_length = strnlen(titlebuf, title_length);
  memcpy(found->title, titlebuf, text_length);
  found->title[text_length] = '\0';
  note(found, EV_GAME_TITLE);
}

// Copies the stored title, up to its first NUL, into a new NUL-padded title
// buffer and shows it. Returns the buffer, or null after the report.
static char *copy_stored_title(const uint8_t *buf, uint32_t title_length,
                               analysis_findings *found) {
  char *titlebuf = alloc_titlebuf(title_length);
  if (titlebuf == nullptr) {
    note(found, EV_OUT_OF_MEMORY);
    return nullptr;
  }
  size_t text_length = strnlen(reinterpret_cast<const char *>(buf), title_length);
  memcpy(titlebuf, buf, text_length);
  memset(titlebuf + text_length, 0, title_length + 1 - text_length);
  show_title(titlebuf, title_length, found);
  return titlebuf;
}

// Computes the file checksum and shows it beside the stored one. The
// Demonstration shares Transport Tycoon's title rule; only its file checksum
// addend tells it apart, so a Transport Tycoon file whose sum fits the
// Demonstration's addend instead becomes one, unless the variant was forced.
static uint32_t check_file_checksum(op_params *opp, const data_buf *buf, uint32_t stored,
                                    analysis_findings *found) {
  savegame_format *format = &opp->sv_format;
  note(found, EV_COMPUTING_CHECKSUM);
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
  found->sv_version = opp->sv_version;
  found->computed_checksum = computed;
  found->stored_checksum = stored;
  found->demo_detected = demo;
  note(found, EV_CHECKSUM_RESULT);
  if (demo) note(found, EV_DEMO_DETECTED);
  return computed;
}

// A wrong checksum before decoding: the sum of a renamed TITLE.DAT (the
// addend negated) makes it one; anything else is an error that -f passes.
// Returns 0 with *computed settled, or 3 after the abort notice.
static int accept_checksum_for_decoding(op_params *opp, uint32_t stored, uint32_t *computed,
                                        analysis_findings *found) {
  if (*computed == stored) return 0;
  savegame_format *format = &opp->sv_format;
  uint32_t as_title_dat = *computed - 2u * static_cast<uint32_t>(format->checksum_adjust);
  if (!opp->is_title_dat && !opp->title_dat_forced && opp->sv_version != SV_VER_TTPD &&
      as_title_dat == stored) {
    opp->is_title_dat = 1;
    take_title_dat_addend(opp);
    *computed = stored;
    found->is_title_dat = 1;
    found->computed_checksum = stored;
    note(found, EV_TITLE_DAT_RECOGNIZED);
    return 0;
  }
  note(found, EV_CHECKSUM_INCORRECT);
  return pass_if_forced(opp, found) ? 0 : fail(found, 3);
}

static int analyze_compressed(op_params *opp, file_info *finfo, char **titlebufp,
                              analysis_findings *found) {
  const data_buf *buf = &finfo->buf;
  finfo->buf_data_type = BUFDATA_TT_RLE;
  int failure = set_compressed_format(opp, buf, found);
  if (failure != 0) return failure;
  settle_title_dat_by_name(opp, finfo->infname, found);
  uint32_t title_length = opp->sv_format.title_length;
  char *titlebuf = copy_stored_title(buf->ptr, title_length, found);
  if (titlebuf == nullptr) return fail(found, 2);
  bool title_ok = get_le16(buf->ptr + title_length) == title_checksum(buf->ptr, title_length);
  found->title_checksum = title_ok ? CHECKSUM_OK : CHECKSUM_BAD;

  uint32_t stored = get_le32(buf->ptr + buf->len - 4);
  uint32_t computed = check_file_checksum(opp, buf, stored, found);
  // A wrong checksum is the checksum correction's business.
  if (opp->operation != OP_CHKSUM) {
    failure = accept_checksum_for_decoding(opp, stored, &computed, found);
    if (failure != 0) {
      free(titlebuf);
      return failure;
    }
    settle_operation(opp, OP_DECODE);
  }
  found->file_checksum = computed == stored ? CHECKSUM_OK : CHECKSUM_BAD;
  *titlebufp = titlebuf;
  return 0;
}

// Recognises TTDPatch data in a file whose size matched no variant; makes it
// a Deluxe file when it fits. Returns 0 (recognised or not), or 8 for a
// broken new-format structure without -f.
static int detect_ttdpatch(op_params *opp, const data_buf *buf, analysis_findings *found) {
  if (buf->len <= TTD_BIG_SIZE) return 0;
  int8_t ext_byte = static_cast<int8_t>(buf->ptr[TTDP_EXT_BYTE_OFFSET]);
  if (ext_byte < 0 || ext_byte > TTDP_MAX_EXT_BYTE) return 0;
  int32_t ttdp = ttdp_from_ext_byte(ext_byte);
  bool new_format = memcmp(buf->ptr + TTDP_MAGIC_OFFSET, "TTDp", 4) == 0;
  uint32_t count =
      get_le16(buf->ptr + (new_format ? TTDP_NEW_COUNT_OFFSET : TTDP_OLD_COUNT_OFFSET));
  int32_t walk = ttdp_walk_chunks(buf, ttdp, count);
  // Without the marker only an exact fit is evidence of TTDPatch data.
  if (!new_format && walk != 0) return 0;

  found->ttdp = ttdp;
  found->ext_chunk_count = count;
  found->ttdp_walk = walk;
  found->ttdp_format = new_format ? TTDP_FORMAT_NEW : TTDP_FORMAT_OLD;
  opp->sv_version = SV_VER_TTD;
  if (!new_format) {
    note(found, EV_TTDP_OLD_FORMAT);
    return 0;
  }
  note(found, EV_TTDP_NEW_FORMAT);
  if (walk > 0) note(found, EV_UNKNOWN_TRAILING_DATA);
  if (walk < 0) {
    note(found, EV_TTDP_DATA_ERROR);
    if (!pass_if_forced(opp, found)) return fail(found, 8);
  }
  return 0;
}

// Counts the bytes that `length` bytes of RLE data at `data` decode to,
// stopping past `limit`; -1 when the data ends inside a packet or decodes
// to more.
static int64_t decoded_length(const uint8_t *data, uint32_t length, uint64_t limit) {
  uint64_t count = 0;
  auto add = [&count, limit](const uint8_t *, uint32_t n) {
    count += n;
    return count > limit ? 1 : 0;
  };
  if (rle_decode_with(data, length, add) != 0) return -1;
  return static_cast<int64_t>(count);
}

// Whether `length` bytes of RLE data at `data` decode to Deluxe data of
// `size` bytes whose TTDPatch vehicle array and chunks fit it exactly.
static bool decodes_to_ttdpatch_data(const uint8_t *data, uint32_t length, uint32_t size) {
  data_buf bare = {.ptr = static_cast<uint8_t *>(malloc(size)), .len = 0};
  if (bare.ptr == nullptr) return false;
  auto append = [&bare, size](const uint8_t *bytes, uint32_t n) {
    if (n > size - bare.len) return 1;
    memcpy(bare.ptr + bare.len, bytes, n);
    bare.len += n;
    return 0;
  };
  bool fits = false;
  if (rle_decode_with(data, length, append) == 0 && bare.len == size) {
    op_params op = default_params.op;
    analysis_findings scratch = empty_findings;
    fits = detect_ttdpatch(&op, &bare, &scratch) == 0 && scratch.ttdp_format != TTDP_FORMAT_NONE &&
           scratch.ttdp_walk == 0;
  }
  free(bare.ptr);
  return fits;
}

// The variant of a savegame whose title checksum is wrong: the data after
// one variant's title block, title checksum and all, decodes to exactly
// that variant's bare size, or to Deluxe data of TTDPatch whose size and
// chunks agree. SV_VER_UNKNOWN when none does.
static sv_version_code damaged_savegame_variant(const data_buf *buf) {
  static constexpr sv_version_code by_title_length[] = {SV_VER_TTD, SV_VER_TTO};
  // Past the largest vehicle array and room for chunks, a file is no game:
  // its data is neither counted nor decoded further.
  static constexpr uint64_t LONGEST_GAME = 16u << 20;
  for (sv_version_code version : by_title_length) {
    uint32_t start = sv_title_length(version) + 2;
    if (buf->len < start + COMPRESSED_OVERHEAD) continue;
    const uint8_t *data = buf->ptr + start;
    uint32_t length = buf->len - start - 4;
    int64_t size = decoded_length(data, length, LONGEST_GAME);
    if (size < 0) continue;
    if (version == SV_VER_TTO) {
      sv_version_code named = sv_version_by_size(static_cast<uint32_t>(size));
      if (named == SV_VER_TTO || named == SV_VER_TTPD) return named;
    } else if (size == TTD_BIG_SIZE ||
               (size > TTD_BIG_SIZE &&
                decodes_to_ttdpatch_data(data, length, static_cast<uint32_t>(size)))) {
      return SV_VER_TTD;
    }
  }
  return SV_VER_UNKNOWN;
}

// Whether `event` has been noted.
static bool noted(const analysis_findings *found, analysis_event event) {
  for (uint32_t i = 0; i < found->event_count; i++) {
    if (found->events[i] == event) return true;
  }
  return false;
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
static int check_extension_byte(const op_params *opp, const data_buf *buf,
                                analysis_findings *found) {
  internal_check(opp->sv_version == SV_VER_TTD && !opp->sv_ver_forced && buf->len >= TTD_BIG_SIZE,
                 "MultiplierWithoutDeluxeData");
  int8_t ext_byte = static_cast<int8_t>(buf->ptr[TTDP_EXT_BYTE_OFFSET]);
  if (ttdp_from_ext_byte(ext_byte) == found->ttdp) return 0;
  found->ext_byte = ext_byte;
  note(found, EV_BAD_EXTENSION_BYTE);
  return pass_if_forced(opp, found) ? 0 : fail(found, 5);
}

// Makes the title buffer of bare data from `title_arg` (the -title text) or
// else from the input's name, unescaped, and shows it. The title may fill
// its whole field, as a decoded savegame's title may: the game reads the
// field by its length, and the buffer keeps a NUL behind it. Returns 0 with
// *titlebuf set, or 6 or 7 when memory runs out.
static int title_from_name(const op_params *opp, const char *infname, const char *title_arg,
                           char **titlebuf, analysis_findings *found) {
  char *namebuf = nullptr;
  const char *name_text = title_arg;
  if (name_text == nullptr) {
    namebuf = name_text_of(infname);
    if (namebuf == nullptr) {
      note(found, EV_OUT_OF_MEMORY);
      return fail(found, 6);
    }
    name_text = namebuf;
  }
  uint32_t title_length = opp->sv_format.title_length;
  *titlebuf = alloc_titlebuf(title_length);
  if (*titlebuf == nullptr) {
    free(namebuf);
    note(found, EV_OUT_OF_MEMORY);
    return fail(found, 7);
  }
  memset(*titlebuf, 0, title_length + 2);
  fname_to_title(*titlebuf, name_text, title_length, opp);
  show_title(*titlebuf, title_length, found);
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
static int settle_uncompressed_variant(op_params *opp, const data_buf *buf,
                                       analysis_findings *found) {
  if (opp->sv_ver_forced) return 0;
  opp->sv_version = sv_version_by_size(buf->len);
  if (opp->sv_version == SV_VER_TTD) found->ttdp = 1;
  if (opp->sv_version != SV_VER_UNKNOWN) return 0;
  note(found, EV_SIZE_UNKNOWN);
  if (detect_ttdpatch(opp, buf, found) != 0) return 8;
  if (opp->sv_version != SV_VER_UNKNOWN) return 0;
  // A file taken as bare data because no title checksum fits may still be
  // a savegame whose title was changed: say how to repair it.
  if (noted(found, EV_NOT_A_SAVEGAME)) {
    found->damaged_version = damaged_savegame_variant(buf);
    if (found->damaged_version != SV_VER_UNKNOWN) note(found, EV_DAMAGED_TITLE);
  }
  note(found, EV_FILE_TYPE_UNKNOWN);
  return fail(found, 4);
}

// Settles the variant of bare data and checks the extension byte of Deluxe
// data: everything known of bare data without its name. Returns 0, or the
// failure code of the step that failed.
static int settle_bare_data(op_params *opp, const data_buf *buf, analysis_findings *found) {
  int failure = settle_uncompressed_variant(opp, buf, found);
  if (failure != 0) return failure;
  found->kind = KIND_BARE;
  found->sv_version = opp->sv_version;
  found->sv_ver_forced = opp->sv_ver_forced;
  return 0;
}

// Fills the format of bare data, the whole file to be encoded, and shows the
// file type. The game reads a file named TITLE.DAT as its main-menu savegame,
// whose checksum differs: an output so named gets it, unless an option chose.
static void set_uncompressed_format(op_params *opp, const file_info *finfo,
                                    analysis_findings *found) {
  if (!opp->title_dat_forced && names_title_dat_output(finfo->outpname)) opp->is_title_dat = 1;
  savegame_format *format = &opp->sv_format;
  format->checksum_adjust = sv_checksum_adjust(opp->sv_version);
  if (opp->is_title_dat) take_title_dat_addend(opp);
  format->title_length = sv_title_length(opp->sv_version);
  format->data_offset = 0;
  format->data_length = finfo->buf.len;
  found->is_title_dat = opp->is_title_dat;
  note(found, EV_FILE_TYPE);
}

static int analyze_uncompressed(op_params *opp, file_info *finfo, const char *title_arg,
                                char **titlebufp, analysis_findings *found) {
  const data_buf *buf = &finfo->buf;
  finfo->buf_data_type = BUFDATA_RAW;
  int failure = settle_bare_data(opp, buf, found);
  if (failure != 0) return failure;
  set_uncompressed_format(opp, finfo, found);
  settle_operation(opp, OP_ENCODE);
  if (found->ttdp != 0 && check_extension_byte(opp, buf, found) != 0) return 5;
  // Standard input has no name to take the title from.
  if (title_arg == nullptr && names_standard_stream(finfo->infname)) {
    note(found, EV_STDIN_NO_TITLE);
    return fail(found, 10);
  }
  return title_from_name(opp, finfo->infname, title_arg, titlebufp, found);
}

int examine_input(op_params *opp, file_info *finfo, const char *title_arg, char **titlebufp,
                  analysis_findings *found) {
  internal_check(titlebufp != nullptr, "TitleBufferSlotMissing");
  *titlebufp = nullptr;
  internal_check(finfo->buf.ptr != nullptr && finfo->buf.len >= 8, "InputNotLoaded");
  internal_check(!opp->sv_form_forced, "ManualFormatNotImplemented");
  found->input_name = finfo->infname;

  bool compressed = false;
  switch (opp->operation) {
    case OP_DECODE:
    case OP_CHKSUM:
      if (!opp->sv_ver_forced) {
        opp->sv_version = sv_version_by_title(finfo->buf.ptr, finfo->buf.len);
        if (opp->sv_version == SV_VER_UNKNOWN) {
          note(found, EV_SAVEGAME_TYPE_UNKNOWN);
          return fail(found, 1);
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
          note(found, EV_NOT_A_SAVEGAME);
        } else if (!opp->sv_ver_forced) {
          opp->sv_version = by_title;
        }
      }
      break;
  }
  return compressed ? analyze_compressed(opp, finfo, titlebufp, found)
                    : analyze_uncompressed(opp, finfo, title_arg, titlebufp, found);
}

int analyze_input(op_params *opp, file_info *finfo, const char *title_arg, char **titlebufp,
                  analysis_result *result) {
  analysis_findings found = empty_findings;
  found.echo = 1;
  int failure = examine_input(opp, finfo, title_arg, titlebufp, &found);
  if (failure != 0) return failure;
  result->data_warned = 0;
  for (uint32_t i = 0; i < found.event_count; ++i) {
    if (found.events[i] == EV_UNKNOWN_TRAILING_DATA) result->data_warned = 1;
  }
  if (finfo->buf_data_type == BUFDATA_TT_RLE) {
    result->computed_checksum = found.computed_checksum;
    result->stored_checksum = found.stored_checksum;
  } else {
    result->ttdp = found.ttdp;
    result->ext_chunk_count = found.ext_chunk_count;
    result->ttdp_new_format = found.ttdp_format == TTDP_FORMAT_NEW;
    result->error_forced = found.error_forced;
  }
  return 0;
}

void examine_game_data(const data_buf *data, analysis_findings *found) {
  op_params op = default_params.op;
  // Damage is a finding here, not a reason to stop.
  op.force = 1;
  if (data->len < 8 || settle_bare_data(&op, data, found) != 0) return;
  if (found->ttdp != 0) check_extension_byte(&op, data, found);
}
