// Output naming: the escaped title plus ".big" for decoding, TITLE.DAT or a
// game-style savegame name (TR, third letter, slot, extension) for encoding,
// and the input's own or a game-style name for a checksum correction written
// into a directory.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "io/io.h"
#include "misc/misc.h"
#include "rle/rle.h"
#include "ui/ui.h"

// The third letter of an SS savegame name, by landscape code.
static const char landscape_letters[4] = {'T', 'C', 'H', 'Y'};

// A game-style name is 9 characters, TRx##.Syn; room for it and its NUL.
static constexpr uint64_t GAME_NAME_ROOM = 10;

static char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

static bool fits_32_bits(uint64_t size) { return size <= UINT32_MAX; }

// Returns a new buffer of `size` bytes holding `prefix`, or null after
// reporting the size (`too_long_code`) or the memory (`no_memory_code`).
static char *alloc_name(const char *prefix, uint64_t size, int too_long_code, int no_memory_code,
                        int *failure) {
  if (!fits_32_bits(size)) {
    ui_output_path_too_long();
    *failure = too_long_code;
    return nullptr;
  }
  char *name = static_cast<char *>(malloc(size));
  if (name == nullptr) {
    ui_out_of_memory();
    *failure = no_memory_code;
    return nullptr;
  }
  strcpy(name, prefix);
  return name;
}

static int name_decoded(const op_params *opp, file_info *fi, const char *prefix,
                        const char *title) {
  uint64_t title_length = strlen(title);
  // Five characters for the longest escape of each title byte.
  if (title_length > UINT32_MAX / 5) {
    ui_output_path_too_long();
    return 1;
  }
  int failure = 0;
  char *name = alloc_name(prefix, strlen(prefix) + 5 * title_length + 5, 2, 3, &failure);
  if (name == nullptr) return failure;
  char *end = name + strlen(name);
  title_to_fname(end, title, opp);
  strcat(end, ".big");
  fi->outfname = name;
  return 0;
}

// Whether `base` looks like a name the game gives a savegame, TRx##.SV1 or
// the like; the slot digits are not examined.
static bool is_game_style_name(const char *base) {
  return strlen(base) == 9 && ascii_upper(base[0]) == 'T' && ascii_upper(base[1]) == 'R' &&
         base[2] != '?' && base[5] == '.' && ascii_upper(base[6]) == 'S' &&
         strchr("SVsv", base[7]) != nullptr && strchr("012", base[8]) != nullptr;
}

// Chooses the extension digit from the player count. Returns 0, or 10.
static int choose_extension(const op_params *opp, file_info *fi, int32_t ttdp) {
  memcpy(fi->save_ext, "SV?", 4);
  internal_check(fi->buf_data_type == BUFDATA_RAW, "PlayersNeedUncompressedData");
  int32_t players = probe_player_count(&fi->buf, opp->sv_version, ttdp);
  if (players >= 0) {
    ui_players(players);
  } else if (opp->sv_version == SV_VER_TTO || opp->sv_version == SV_VER_TTD) {
    ui_players_undetectable(opp);
    ui_ask_players();
    return 10;
  } else {
    // The Demonstration has no known player slots; it is a one-player game.
    players = 1;
  }
  internal_check(players >= 0 && players <= 2, "PlayerCountRange");
  fi->save_ext[2] = static_cast<char>('0' + players);
  return 0;
}

// Chooses the third letter: the landscape for an SS extension, else P for an
// enlarged TTDPatch vehicle array and T otherwise. Returns 0, or 8.
static int choose_third_letter(const op_params *opp, file_info *fi, int32_t ttdp) {
  if (ascii_upper(fi->save_ext[1]) != 'S') {
    fi->save_ext[4] = ttdp > 1 ? 'P' : 'T';
    return 0;
  }
  int32_t style = probe_landscape_code(&fi->buf, ttdp);
  if (style < 0 || style > 3) {
    if (style < 0) {
      ui_landscape_undetectable(opp);
    } else {
      ui_landscape_unknown(style);
    }
    ui_ask_landscape();
    return 8;
  }
  ui_landscape(style);
  fi->save_ext[4] = landscape_letters[style];
  return 0;
}

static int name_savegame(const op_params *opp, file_info *fi, const char *prefix, const char *title,
                         int32_t ttdp) {
  internal_check(ttdp == 0 || fi->buf_data_type == BUFDATA_RAW, "MultiplierNeedsUncompressedData");
  int failure = 0;
  char *name = alloc_name(prefix, strlen(prefix) + GAME_NAME_ROOM, 6, 7, &failure);
  if (name == nullptr) return failure;
  // Owned from here on, also when a later step fails.
  fi->outfname = name;
  if (opp->is_title_dat) {
    strcat(name, "TITLE.DAT");
    return 0;
  }
  if (fi->save_ext[0] == '\0' && (failure = choose_extension(opp, fi, ttdp)) != 0) return failure;
  if (fi->save_ext[4] == '?' && (failure = choose_third_letter(opp, fi, ttdp)) != 0) return failure;
  if (find_savegame_slot(opp, fi, title) == nullptr) {
    ui_no_free_slot();
    return 9;
  }
  return 0;
}

static int name_corrected(const op_params *opp, file_info *fi, const char *prefix,
                          const char *title) {
  internal_check(fi->outpname != nullptr, "CorrectionNamedOnlyInDirectory");
  const char *base = base_name(fi->infname);
  char *ext = fi->save_ext;
  // Both parts chosen on the command line make it a game-style name too.
  bool game_style = ext[4] != '?' && ext[0] != '\0';
  if (!game_style && is_game_style_name(base)) {
    // Take from the input name what the command line left open; its letter
    // only fits an extension of the same kind (SV or SS).
    if (ext[4] == '?' && (ext[0] == '\0' || ascii_upper(ext[1]) == ascii_upper(base[7]))) {
      ext[4] = ascii_upper(base[2]);
    }
    if (ext[0] == '\0') {
      for (int i = 0; i < 3; i++) ext[i] = ascii_upper(base[6 + i]);
    }
    game_style = true;
  }
  if (game_style) return name_savegame(opp, fi, prefix, title, 0);

  int failure = 0;
  char *name = alloc_name(prefix, strlen(prefix) + strlen(base) + 1, 4, 5, &failure);
  if (name == nullptr) return failure;
  strcat(name, base);
  fi->outfname = name;
  return 0;
}

static int name_in(op_params *opp, file_info *finfo, const char *prefix, const char *title,
                   int32_t ttdp) {
  switch (opp->operation) {
    case OP_DECODE:
      return name_decoded(opp, finfo, prefix, title);
    case OP_CHKSUM:
      return name_corrected(opp, finfo, prefix, title);
    case OP_ENCODE:
      internal_check(ttdp == 0 || (opp->sv_version == SV_VER_TTD && !opp->sv_ver_forced),
                     "MultiplierWithoutDeluxeData");
      return name_savegame(opp, finfo, prefix, title, ttdp);
    case OP_DEFAULT:
      break;
  }
  ui_internal_check_failed("NamingBadOperation");
}

int make_output_name(op_params *opp, file_info *finfo, const char *title, int32_t ttdp) {
  const char *outpname = finfo->outpname;
  if (outpname == nullptr || names_directory(outpname))
    return name_in(opp, finfo, outpname != nullptr ? outpname : "", title, ttdp);
  // An existing directory named without its separator: the platform's one
  // goes behind it, so that the names built and printed are whole paths.
  int failure = 0;
  char *prefix = alloc_name(outpname, strlen(outpname) + 2, 11, 12, &failure);
  if (prefix == nullptr) return failure;
  char separator[2] = {PLATFORM_SEPARATOR, '\0'};
  strcat(prefix, separator);
  failure = name_in(opp, finfo, prefix, title, ttdp);
  free(prefix);
  return failure;
}
