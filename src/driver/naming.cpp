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

// The failure codes of make_output_name.
enum naming_failure : int {
  NAMING_TITLE_TOO_LONG = 1,
  NAMING_DECODED_TOO_LONG = 2,
  NAMING_DECODED_NO_MEMORY = 3,
  NAMING_CORRECTED_TOO_LONG = 4,
  NAMING_CORRECTED_NO_MEMORY = 5,
  NAMING_SAVEGAME_TOO_LONG = 6,
  NAMING_SAVEGAME_NO_MEMORY = 7,
  NAMING_NO_LANDSCAPE = 8,
  NAMING_NO_SLOT = 9,
  NAMING_NO_PLAYERS = 10,
  NAMING_DIRECTORY_TOO_LONG = 11,
  NAMING_DIRECTORY_NO_MEMORY = 12,
};

// What allocating one kind of name fails with: its size does not fit 32
// bits, or memory runs out.
struct name_failures {
  naming_failure too_long;
  naming_failure no_memory;
};
static constexpr name_failures DECODED_NAME = {NAMING_DECODED_TOO_LONG, NAMING_DECODED_NO_MEMORY};
static constexpr name_failures CORRECTED_NAME = {NAMING_CORRECTED_TOO_LONG,
                                                 NAMING_CORRECTED_NO_MEMORY};
static constexpr name_failures SAVEGAME_NAME = {NAMING_SAVEGAME_TOO_LONG,
                                                NAMING_SAVEGAME_NO_MEMORY};
static constexpr name_failures DIRECTORY_PREFIX = {NAMING_DIRECTORY_TOO_LONG,
                                                   NAMING_DIRECTORY_NO_MEMORY};

// Returns a new buffer of `size` bytes holding `prefix`, or null after
// reporting the size or the memory, with the code of `kind` in *failure.
static char *alloc_name(const char *prefix, uint64_t size, name_failures kind, int *failure) {
  if (size > UINT32_MAX) {
    ui_output_path_too_long();
    *failure = kind.too_long;
    return nullptr;
  }
  // Where a size is 32 bits wide, the check above is the limit.
  char *name = static_cast<char *>(malloc(static_cast<size_t>(size)));
  if (name == nullptr) {
    ui_out_of_memory();
    *failure = kind.no_memory;
    return nullptr;
  }
  strcpy(name, prefix);
  return name;
}

void decoded_file_name(char *dst, const char *title, const op_params *opp) {
  title_to_fname(dst, title, opp);
  strcat(dst, ".big");
}

static int name_decoded(const op_params *opp, file_info *fi, const char *prefix,
                        const char *title) {
  uint64_t title_length = strlen(title);
  // Five characters for the longest escape of each title byte.
  if (title_length > UINT32_MAX / 5) {
    ui_output_path_too_long();
    return NAMING_TITLE_TOO_LONG;
  }
  int failure = 0;
  char *name = alloc_name(prefix, strlen(prefix) + 5 * title_length + 5, DECODED_NAME, &failure);
  if (name == nullptr) return failure;
  decoded_file_name(name + strlen(name), title, opp);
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

int32_t players_for_extension(const data_buf *data, sv_version_code version, int32_t ttdp) {
  int32_t players = probe_player_count(data, version, ttdp);
  if (players >= 0) return players;
  // The Demonstration has no known player slots; it is a one-player game.
  return version == SV_VER_TTO || version == SV_VER_TTD ? -1 : 1;
}

// Chooses the extension digit from the player count. Returns 0, or
// NAMING_NO_PLAYERS.
static int choose_extension(const op_params *opp, file_info *fi, int32_t ttdp) {
  memcpy(fi->save_ext, "SV?", 4);
  internal_check(fi->buf_data_type == BUFDATA_RAW, "PlayersNeedUncompressedData");
  int32_t players = players_for_extension(&fi->buf, opp->sv_version, ttdp);
  if (players < 0) {
    ui_players_undetectable(opp);
    ui_ask_players();
    return NAMING_NO_PLAYERS;
  }
  // Only a count read from the data is shown.
  if (opp->sv_version != SV_VER_TTPD) ui_players(players);
  internal_check(players >= 0 && players <= 2, "PlayerCountRange");
  fi->save_ext[2] = static_cast<char>('0' + players);
  return 0;
}

// Chooses the third letter: the landscape for an SS extension, else P for an
// enlarged TTDPatch vehicle array and T otherwise. Returns 0, or
// NAMING_NO_LANDSCAPE.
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
    return NAMING_NO_LANDSCAPE;
  }
  ui_landscape(style);
  fi->save_ext[4] = landscape_letters[style];
  return 0;
}

static int name_savegame(const op_params *opp, file_info *fi, const char *prefix, const char *title,
                         int32_t ttdp) {
  internal_check(ttdp == 0 || fi->buf_data_type == BUFDATA_RAW, "MultiplierNeedsUncompressedData");
  int failure = 0;
  char *name = alloc_name(prefix, strlen(prefix) + GAME_NAME_ROOM, SAVEGAME_NAME, &failure);
  if (name == nullptr) return failure;
  // Owned from here on, also when a later step fails.
  fi->outfname = name;
  if (opp->is_title_dat) {
    strcat(name, "TITLE.DAT");
    return 0;
  }
  if (fi->save_ext[0] == '\0') failure = choose_extension(opp, fi, ttdp);
  if (failure == 0 && fi->save_ext[4] == '?') failure = choose_third_letter(opp, fi, ttdp);
  if (failure != 0) return failure;
  if (find_savegame_slot(opp, fi, title) == nullptr) {
    ui_no_free_slot();
    return NAMING_NO_SLOT;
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
  char *name = alloc_name(prefix, strlen(prefix) + strlen(base) + 1, CORRECTED_NAME, &failure);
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

// The prefix that names go under in the folder `outpname`: "" for none,
// the argument itself when it ends in a separator, else an owned copy with
// the platform's separator behind it (*owned set), so that the names built
// and printed are whole paths. Returns null after reporting, *failure set.
static const char *folder_prefix(const char *outpname, char **owned, int *failure) {
  *owned = nullptr;
  if (outpname == nullptr) return "";
  if (names_directory(outpname)) return outpname;
  char *prefix = alloc_name(outpname, strlen(outpname) + 2, DIRECTORY_PREFIX, failure);
  if (prefix == nullptr) return nullptr;
  char separator[2] = {PLATFORM_SEPARATOR, '\0'};
  strcat(prefix, separator);
  *owned = prefix;
  return prefix;
}

int make_output_name(op_params *opp, file_info *finfo, const char *title, int32_t ttdp) {
  int failure = 0;
  char *owned = nullptr;
  const char *prefix = folder_prefix(finfo->outpname, &owned, &failure);
  if (prefix == nullptr) return failure;
  failure = name_in(opp, finfo, prefix, title, ttdp);
  free(owned);
  return failure;
}

// A picture's name: the input's base name, so that games of one title
// never share a picture, and the picture's extension.
static const char MAP_EXTENSION[] = ".png";

int make_map_name(const op_params *opp, const char *folder, const char *infname, char **name) {
  int failure = 0;
  char *owned = nullptr;
  const char *prefix = folder_prefix(folder, &owned, &failure);
  if (prefix == nullptr) return failure;
  const char *base = base_name(infname);
  // Room for the picture's extension and a device name's escape.
  uint64_t size = static_cast<uint64_t>(strlen(prefix)) + strlen(base) + sizeof MAP_EXTENSION + 4;
  *name = alloc_name(prefix, size, DECODED_NAME, &failure);
  free(owned);
  if (*name == nullptr) return failure;
  char *file = *name + strlen(*name);
  strcpy(file, base);
  strcat(file, MAP_EXTENSION);
  escape_device_name(file, opp);
  return 0;
}
