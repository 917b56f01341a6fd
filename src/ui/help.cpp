// The banner and the short and full help, written to the message stream.
#include "ui/ui.h"

#include "ui/channels.h"

// Major * 256 + minor, from the version that the build states.
static constexpr int program_version = GRADLOW_VERSION_MAJOR * 256 + GRADLOW_VERSION_MINOR;
// The two numbers share one int: 1.5 is stored as 1 * 256 + 5 = 261 and split again by a shift and
// a mask when printed. A minor of 256 would carry into the major, so 1.256 would show as 2.00; the
// build stops instead.
static_assert(GRADLOW_VERSION_MINOR < 256, "the minor number has 8 bits");

// A format line: the %c is the directory separator after the output directory, which print_usage
// passes in. A literal percent sign added here must be doubled.
static const char usage_text[] =
    "Usage: gradlow [options] [-i] <input-file> [[-o] <output>]\n"
    "\n"
    "<output> may be either <output-file> or <output-directory%c>\n"
    "\n";

// The -7 line is a format line: 8-bit names are the default, so -7 is the
// choice worth offering.
static const char short_help[] =
    "Most useful options:\n"
    "  -c          Correct the checksums of a savegame\n"
    "  -f          Force processing even if the input file is bad\n"
    "  -sv{0,1,2}  Specify savegame extension (default=autodetect)\n"
    "  -ss{0,1}    Use .SS0 or .SS1 extension (predefined scenario/game)\n"
    "  -td         Encode or decode the TITLE.DAT file\n"
    "  -%c          %s\n"
    "  -h          More help\n"
    "\n";

static const char full_help_1[] =
    "List of all options\n"
    "====================\n"
    "Operation mode:\n"
    "  -c        Correct the title and file checksum of a savegame if necessary,\n"
    "            write back to the same file unless <output> is specified\n"
    "  -d        Assume that <input-file> is a regular savegame, decode (decompress)\n"
    "  -e        Assume that <input-file> is an uncompressed savegame, encode\n"
    "  -l, --list, --json\n"
    "            List what the named files are (any number, \"-\" for standard\n"
    "            input), changing nothing; --json: one JSON object a line\n"
    "  -v        With -l: everything known of each file, a block of lines each\n"
    "  --map     Draw a PNG picture of the map of each named file (any number),\n"
    "            named after it with \".png\" added; -o names a folder, or the\n"
    "            picture of one file\n"
    "  --map-style=terrain|owners|height, --map-scale=1..8\n"
    "            The picture's style (default terrain) and its pixels a tile (2)\n"
    "The default is to decode if <input-file> is recognized as a savegame,\n"
    "and to encode otherwise.\n"
    "\n";

static const char full_help_2[] =
    "Savegame naming options:\n"
    "  -trt, -trc, -trh, -try, -trp\n"
    "            Override the third character of the savegame file name.\n"
    "            Read the documentation for details.\n"
    "  -sv0, -sv1, -sv2, -ss0, -ss1\n"
    "            Specify the file extension (default is -sv0, -sv1 or -sv2,\n"
    "            depending on the number of players in the game)\n"
    "\n";

// A format: the two %s mark the default of -7 and -8.
static const char full_help_3[] =
    "Uncompressed savegame naming options:\n"
    "  -7        Use 7-bit characters (a subset of US-ASCII)%s\n"
    "  -8        Use 8-bit characters (a subset of Latin-1)%s\n"
    "  -xca      Escape unsafe characters using the \"@\" prefix (default)\n"
    "  -xcu, -u  Escape unsafe characters using the \"%%\" prefix (URL-style)\n"
    "  -xch      Escape unsafe characters using the \"#x\" prefix\n"
    "  -xcp      Escape unsafe characters using the \"_0x\" prefix\n";

static const char full_help_4[] =
    "If none of the -xc{a,u,h,p} options is specified, Gradlow defaults to -u -xca.\n"
    "Read the documentation for more information.\n"
    "\n";

static const char full_help_5[] =
    "Savegame format options:\n"
    "  -ttd      Assume a Transport Tycoon Deluxe file\n"
    "  -tto      Assume a Transport Tycoon ('Original') file\n"
    "  -ttpd     Assume a Transport Tycoon Playable Demo file\n"
    "Note: The default is to detect the file type automatically.\n";

// Has no heading because it continues the block of full_help_5, which ends without a blank line.
// The two must be printed one right after the other.
static const char full_help_6[] =
    "  -td       For encoding: encode as the appropriate TITLE.DAT file\n"
    "            For decoding or checksum correction: assume that <input-file>\n"
    "            is the TITLE.DAT file, even if its name is different\n"
    "  -title <title>, -name <title>\n"
    "            Use <title> as the savegame title\n"
    "  -m        Use maximum compression when encoding\n"
    "\n";

// The heading keeps its long-standing spelling "Ouptut".
static const char full_help_7[] =
    "Ouptut control:\n"
    "  -stdmsg   Send normal messages to stdout, error messages to stderr\n"
    "  -stdout   Send all messages to stdout\n"
    "  -stderr   Send all messages to stderr\n"
    "\n"
    "Miscellaneous:\n"
    "  -f        Ignore non-fatal errors (force processing)\n"
    "  -h        This help message\n"
    "\n";

// Where the documents are once installed: beside gradlow.exe in the Windows
// download, in the Debian package's places elsewhere. Each build names only
// its own.
#ifdef _WIN32
static const char docs_line[] = "See gradlow-manual.html beside gradlow.exe.\n";
static const char licence_line[] = "MIT licence: see LICENSE.txt beside gradlow.exe.\n";
#else
static const char docs_line[] = "See man gradlow, or gradlow.md in /usr/share/doc/gradlow.\n";
static const char licence_line[] = "MIT licence: see /usr/share/doc/gradlow/copyright.\n";
#endif

// For a player who started gradlow.exe from Explorer without a file: what
// it does and how to give it files, in plain words instead of options.
static const char explorer_help[] =
    "gradlow converts savegames of Transport Tycoon and Transport Tycoon Deluxe\n"
    "into their bare game data (a .big file, for other tools to show and change),\n"
    "turns such a file back into a savegame, and repairs savegame checksums.\n"
    "\n"
    "To convert savegames, drop them on gradlow.exe (or on a shortcut to it) in\n"
    "Explorer: each savegame becomes a .big file next to it, and each .big file\n"
    "a savegame again. For the options, run gradlow in a command prompt.\n"
    "\n"
    "The manual is gradlow-manual.html, beside gradlow.exe.\n";

// Goes to whatever msg_stream is at that moment, so a choice made with select_channels counts only
// if it came earlier. The minor is padded to two digits: 261 gives 261 >> 8 = 1 and 261 & 0xFF =
// 5, shown as 1.05.
void print_banner() {
  msg_printf(
      "\nGradlow - Transport Tycoon [Deluxe] SV1 Format Encoder/Decoder\nVersion %d.%.2d\n\n",
      program_version >> 8, program_version & 0xFF);
}

// The name and version first, in the form that tools read, then the
// licence: where its text is in each download.
void print_version() {
  msg_printf("gradlow %d.%.2d\n", program_version >> 8, program_version & 0xFF);
  msg_printf("%s", licence_line);
}

void print_explorer_help() {
  print_banner();
  msg_printf("%s", explorer_help);
}

// Prints the usage, then the short help for 0 or the full help for any other value, and ends both
// with the pointer to the documents. Nothing is flushed here, so the text may wait in the buffer
// until a later flush or the normal end of the program.
void print_usage(int full) {
  msg_printf(usage_text, '\\');
  if (!full) {
    // The arguments fill the %c and the %s of the -7 line in that order: the option's character,
    // then its description.
    msg_printf(short_help, '7', "Restrict file names to a subset of US-ASCII");
  } else {
    msg_printf("%s", full_help_1);
    msg_printf("%s", full_help_2);
    // The first argument lands after -7 and the second after -8, so the 8-bit choice gets the
    // default mark. As this part is read as a format, its "%%" comes out as one percent sign.
    msg_printf(full_help_3, "", " (default)");
    msg_printf("%s", full_help_4);
    msg_printf("%s", full_help_5);
    msg_printf("%s", full_help_6);
    msg_printf("%s", full_help_7);
  }
  msg_printf("%s", docs_line);
}
