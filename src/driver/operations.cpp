// The three operations that write output: decoding a savegame into bare
// data, repairing its two checksums in place or into a copy, and encoding
// bare data into a savegame. All writing goes through the file access layer.
#include "driver/driver.h"

#include <cstring>

#include "io/io.h"
#include "misc/misc.h"
#include "rle/rle.h"
#include "ui/ui.h"

// A free savegame name that other files take again and again is searched
// for this many times; then the open takes the name as it finds it, and the
// close gives up.
static constexpr int MAX_SLOT_SEARCHES = 100;

int open_savegame_output(output_stream *out, const slot_request *again) {
  for (int searches = 0;; searches++) {
    out->slot_claim = again->fi->slot_free && searches < MAX_SLOT_SEARCHES;
    int opened = open_output(1, out);
    if (opened != OUTPUT_SLOT_TAKEN) return opened;
    if (search_slot_again(again) == nullptr) {
      ui_no_free_slot();
      return 1;
    }
  }
}

int close_savegame_output(output_stream *out, const slot_request *again, int defer_report) {
  int closed = close_output(out, defer_report);
  for (int searches = 0; closed == OUTPUT_SLOT_TAKEN; searches++) {
    int found = searches < MAX_SLOT_SEARCHES && search_slot_again(again) != nullptr;
    out->slot_claim = again->fi->slot_free;
    closed = publish_output(out, found, defer_report);
  }
  return closed;
}

// What an existing file under the output's name must be for the output to
// replace it (io.h): empty, or with -f anything; for an encode, and for a
// corrected copy in the slot the search chose, also a savegame of `title`,
// as the slot search chooses one. Any other stays, unless it holds the very
// bytes of the output.
static output_guard guard_for(const op_params *opp, output_content writes, const char *title) {
  return output_guard{.writes = writes,
                      .forced = opp->force,
                      .title_version = opp->sv_version,
                      .title = title,
                      .title_length = title != nullptr ? opp->sv_format.title_length : 0};
}

int decode_savegame(const op_params *opp, file_info *finfo) {
  internal_check(finfo->buf.ptr != nullptr, "DecodeNeedsBuffer");
  internal_check(finfo->buf_data_type == BUFDATA_TT_RLE, "DecodeNeedsCompressedData");
  internal_check(finfo->outfname != nullptr, "DecodeNeedsOutputName");

  output_stream out = output_for(finfo->outfname);
  out.guard = guard_for(opp, WRITES_BARE_DATA, nullptr);
  if (open_output(1, &out) != 0) return 1;
  const savegame_format *format = &opp->sv_format;
  int decoded = decode_to_stream(finfo->buf.ptr + format->data_offset, format->data_length, &out);
  if (decoded > 0) return 1;  // reported, and the output removed, by the file layer

  int close_failed = close_output(&out, 1);
  if (!close_failed) {
    progress_done();
    output_finished(&out);
  }
  // Everything decodable has been written; the user decides what it is worth.
  if (decoded < 0) ui_rle_truncated();
  if (close_failed) {
    report_close(&out);
    abort_output(&out);
    return 1;
  }
  return decoded < 0 ? STATUS_DATA_WARNED : 0;
}

int rewrite_savegame(const op_params *opp, file_info *finfo, const char *title) {
  internal_check(finfo->buf.ptr != nullptr, "RewriteNeedsBuffer");
  internal_check(finfo->outfname != nullptr, "RewriteNeedsOutputName");

  output_stream out = output_for(finfo->outfname);
  // A name the naming made in a folder is the slot search's choice.
  bool made_name = finfo->outpname == nullptr || names_output_directory(finfo->outpname);
  out.guard = guard_for(opp, WRITES_CORRECTED, made_name ? title : nullptr);
  const slot_request again = {opp, finfo, title};
  if (open_savegame_output(&out, &again) != 0) return 1;
  if (write_output(finfo->buf.ptr, finfo->buf.len, &out) != 0) return 2;
  if (close_savegame_output(&out, &again, 0) != 0) return 3;
  progress_done();
  output_finished(&out);
  return 0;
}

int patch_savegame(file_info *finfo, int title_changed, uint32_t title_length) {
  internal_check(finfo->buf.ptr != nullptr, "PatchNeedsBuffer");
  internal_check(finfo->buf_data_type == BUFDATA_TT_RLE, "PatchNeedsCompressedData");
  internal_check(finfo->infname != nullptr, "PatchNeedsInputName");

  // The fields leave the buffer before the file is opened: a write into a
  // file never reads from that file's mapped pages, which the update
  // changes under them.
  uint8_t title_field[2], checksum_field[4];
  uint32_t checksum_offset = finfo->buf.len - 4;
  memcpy(title_field, finfo->buf.ptr + title_length, 2);
  memcpy(checksum_field, finfo->buf.ptr + checksum_offset, 4);
  // An output that leads to the input itself is patched under its own name.
  output_stream out = output_for(finfo->outfname != nullptr ? finfo->outfname : finfo->infname);
  // Only the very file that was loaded is patched, and only while unchanged.
  out.expected = &finfo->loaded;
  if (open_output(0, &out) != 0) return 1;
  // The loader's limit keeps every offset in the file within a long.
  if (title_changed) {
    if (seek_output(&out, static_cast<long>(title_length)) != 0) return 2;
    if (write_output(title_field, 2, &out) != 0) return 3;
  }
  if (seek_output(&out, static_cast<long>(checksum_offset)) != 0) return 4;
  if (write_output(checksum_field, 4, &out) != 0) return 5;
  if (close_output(&out, 0) != 0) return 6;
  progress_done();
  return 0;
}

// Whether the RLE data ends at a packet boundary and decodes to a length
// that bare data of the variant has. Decodes without keeping anything; the
// count stops past the longest bare data there can be.
static bool decodes_completely(const op_params *op, const data_buf *buf) {
  uint64_t decoded = 0;
  auto count = [&decoded](const uint8_t *, uint32_t n) {
    decoded += n;
    return decoded > UINT32_MAX ? 1 : 0;
  };
  const savegame_format *format = &op->sv_format;
  return rle_decode_with(buf->ptr + format->data_offset, format->data_length, count) == 0 &&
         bare_length_fits(op->sv_version, decoded);
}

int correct_checksums(program_params *ppar, const char *title, int update_in_place,
                      analysis_result *result) {
  op_params *op = &ppar->op;
  file_info *fi = &ppar->fi;
  internal_check(!op->sv_form_forced, "ManualFormatNotImplemented");
  internal_check(op->sv_version != SV_VER_UNKNOWN, "TTTypeMustBeKnown");
  uint32_t title_length = op->sv_format.title_length;
  internal_check(fi->buf.len >= title_length + 8, "SavegameTooShortToCorrect");

  // Right checksums over data that is no whole game would make it look sound.
  if (!decodes_completely(op, &fi->buf)) {
    ui_incomplete_game_data();
    if (!proceed_if_forced(op->force)) return 1;
  }

  uint8_t *buf = fi->buf.ptr;
  uint32_t len = fi->buf.len;
  uint16_t stored_title = get_le16(buf + title_length);
  uint16_t computed_title = title_checksum(buf, title_length);
  int title_changed = stored_title != computed_title;
  if (title_changed) {
    ui_title_checksum_wrong(computed_title, stored_title);
    put_le16(buf + title_length, computed_title);
    ui_title_checksum_fixed();
    result->computed_checksum = file_checksum(buf, len - 4, op->sv_format.checksum_adjust);
    progress_done();
  }
  bool file_checksum_wrong = result->stored_checksum != result->computed_checksum;
  if (file_checksum_wrong) {
    put_le32(buf + len - 4, result->computed_checksum);
    ui_file_checksum_fixed();
  }

  if (!update_in_place) return rewrite_savegame(op, fi, title);
  if (!title_changed && !file_checksum_wrong) {
    ui_checksums_ok();
    return 0;
  }
  return patch_savegame(fi, title_changed, title_length);
}

int encode_savegame(const op_params *opp, file_info *finfo, char *titlebuf) {
  internal_check(finfo->buf.ptr != nullptr, "EncodeNeedsBuffer");
  internal_check(finfo->buf_data_type == BUFDATA_RAW, "EncodeNeedsUncompressedData");
  internal_check(finfo->outfname != nullptr, "EncodeNeedsOutputName");
  internal_check(titlebuf != nullptr, "EncodeNeedsTitle");

  output_stream out = output_for(finfo->outfname);
  out.guard = guard_for(opp, WRITES_SAVEGAME, titlebuf);
  const slot_request again = {opp, finfo, titlebuf};
  if (open_savegame_output(&out, &again) != 0) return 1;

  const savegame_format *format = &opp->sv_format;
  uint32_t title_length = format->title_length;
  uint8_t *head = reinterpret_cast<uint8_t *>(titlebuf);
  // The title buffer has room for the checksum, so that both go in one write.
  put_le16(head + title_length, title_checksum(head, title_length));
  if (write_output(head, title_length + 2, &out) != 0) return 2;

  uint32_t sum = 0;
  for (uint32_t i = 0; i < title_length + 2; i++) file_checksum_step(head[i], &sum);
  if (encode_to_stream(finfo->buf.ptr + format->data_offset, format->data_length, &out, &sum,
                       opp->rle_min_code, opp->rle_max_literal) != 0) {
    return 3;
  }
  sum += static_cast<uint32_t>(format->checksum_adjust);
  uint8_t tail[4];
  put_le32(tail, sum);
  if (write_output(tail, 4, &out) != 0) return 4;

  // A save that failed has no contents to report.
  if (close_savegame_output(&out, &again, 0) != 0) return 5;
  progress_done();
  output_finished(&out);
  ui_encoded_checksum(sum);
  return 0;
}
