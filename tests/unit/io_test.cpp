#include "io/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "io/place.h"
#include "rle/rle.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

// --- Helpers -------------------------------------------------------------------

static void write_file(const std::string &path, const std::string &bytes) {
  // Truncating keeps the inode, so rewriting an existing file changes its size or times but not
  // which file it is. The update tests rely on that to tell a rewritten file from a swapped one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

static std::string read_file(const std::string &path) {
  // A file that cannot be opened reads as an empty string, so an expected empty result does not
  // prove that the file is there.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses `lstat`, so a link counts as existing even when what it points to does not.
static bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in `dir`, sorted.
static std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order. Sorting is by byte value, which puts capitals
  // first: "TRT06.SV1" comes before "other.SV1".
  std::sort(names.begin(), names.end());
  return names;
}

// Takes ints so that values such as 0xFE can be listed without a cast, and appends them one by one
// so that a zero byte does not end the string.
static std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Distinct bytes, so that a shifted or truncated copy shows.
static std::string pattern(size_t n) {
  std::string s(n, '\0');
  // The factor 7 is odd, so `i * 7` runs through all 256 values before it repeats; the second term
  // shifts later stretches. Byte 0 is 0, while byte 256 is 1792 + 1, which masks to 1, so a copy
  // displaced by 256 does not match.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The system's own wording is looked up, so the expected messages follow the platform instead of
// fixed text.
static std::string err_text(int errnum) { return std::string("(") + std::strerror(errnum) + ")"; }

struct Captured {
  std::string out;
  std::string err;
};

// Set while both streams are captured, so that a test stopped by a failed
// assertion still hands the streams back.
static bool capturing = false;

// googletest allows one running capture per stream and aborts on a second, so each call needs its
// `end_capture` before the next start.
static void start_capture() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  capturing = true;
}

// Fetching the text also ends the capture and gives the stream back, so this works once per
// `start_capture`.
static Captured end_capture() {
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  capturing = false;
  return c;
}

// Passes on the caller's own characters, so the pointer is good only as long as that string lives.
// Callers keep the path in a variable that outlasts the stream.
static output_stream stream_for(const std::string &name) { return output_for(name.c_str()); }

static uint32_t mode_of(const std::string &path) {
  struct stat st;
  // The mask keeps the setuid, setgid and sticky bits along with the permissions. The failure
  // value has bits outside the mask, so it cannot equal any real mode.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFF;
}

// For a link this is the inode of the link itself, not of its target; 0 stands for a name that
// cannot be examined.
static ino_t inode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Hands back the result of `write_output`: 0 when the bytes were taken, -1 when a write failed.
static int write_text(output_stream *s, const std::string &text) {
  return write_output(reinterpret_cast<const uint8_t *>(text.data()),
                      static_cast<uint32_t>(text.size()), s);
}

// A lowered file-size limit makes writes past it fail for real with EFBIG.
struct FsizeLimit {
  rlimit saved;
  void (*saved_handler)(int);
};

static FsizeLimit lower_fsize_limit(rlim_t bytes) {
  FsizeLimit old;
  getrlimit(RLIMIT_FSIZE, &old.saved);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
  // EFBIG instead, which is the error the tests look for.
  old.saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = old.saved;
  // Only the soft limit goes down. The hard limit stays as it was, so an ordinary user may raise
  // the soft one again in `restore_fsize_limit`.
  lowered.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &lowered);
  return old;
}

// The limit holds for every file the process writes, including those the tests prepare, so it has
// to be lifted before a loop goes on to its next case.
static void restore_fsize_limit(const FsizeLimit &old) {
  setrlimit(RLIMIT_FSIZE, &old.saved);
  signal(SIGXFSZ, old.saved_handler);
}

// googletest builds a new fixture for each test, so no test sees files of another.
struct IoTest : testing::Test {
  std::string dir;  // a fresh directory, with its trailing slash

  void SetUp() override {
    init_channels();
    std::string tmpl = testing::TempDir() + "io_test_XXXXXX";
    // `mkdtemp` replaces the six X characters in the buffer it is given, hence the writable
    // `data()`. Afterwards `tmpl` holds the real name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
  }
  void TearDown() override {
    // A failed ASSERT returns from the test body at once and skips its `end_capture`. The text is
    // dropped here; without this the next `start_capture` would abort the program.
    if (capturing) end_capture();
    // Links are removed as links and not followed, so the one that points to /dev/null does no
    // harm to the device.
    fs::remove_all(dir);
  }
};

// --- Loading -----------------------------------------------------------------

struct LoadCase {
  // Doubles as the file's name in the test directory.
  const char *label;
  int size;  // -1: no file
  // The codes seen here are 0 for a loaded file, 1 when the open fails and 5 for a file that is
  // too small; the test of a huge file adds 4.
  int result;
  const char *out_tail;  // after "Opening \"name\"..."
  int err_errno;         // 0: err_literal is the whole error stream
  const char *err_literal;
};

TEST_F(IoTest, LoadInputChecksOpenAndSize) {
  const LoadCase cases[] = {
      {"missing", -1, 1, " Error!\n", ENOENT, "** Cannot open input file "},
      {"seven bytes", 7, 5, " done.\nSize: 7 byte(s).\n", 0, "File is too small!\n"},
      {"eight bytes", 8, 0, " done.\nSize: 8 byte(s).  Loading... done.\n", 0, ""},
      {"larger", 1000, 0, " done.\nSize: 1000 byte(s).  Loading... done.\n", 0, ""},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir + c.label;
    std::string content = pattern(c.size < 0 ? 0 : static_cast<size_t>(c.size));
    if (c.size >= 0) write_file(path, content);
    file_info fi = default_params.fi;
    fi.infname = path.c_str();
    fi.buf_data_type = BUFDATA_TT_RLE;
    start_capture();
    int result = load_input(&fi, LOAD_CONVERSION);
    Captured got = end_capture();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(got.out, "Opening \"" + path + "\"..." + c.out_tail);
    std::string err = c.err_literal;
    if (c.err_errno != 0) err += err_text(c.err_errno) + "\n";
    EXPECT_EQ(got.err, err);
    if (c.result == 0) {
      ASSERT_NE(fi.buf.ptr, nullptr);
      EXPECT_EQ(fi.buf.len, content.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(fi.buf.ptr), fi.buf.len), content);
      EXPECT_EQ(fi.buf_data_type, BUFDATA_NONE);
      release_input(&fi.buf);
    } else {
      EXPECT_EQ(fi.buf.ptr, nullptr);
    }
  }
}

TEST_F(IoTest, LoadInputRejectsSizeBeyondThirtyTwoBits) {
  if (sizeof(long) <= 4) GTEST_SKIP() << "positions beyond 2 GiB do not fit a long here";
  std::string path = dir + "huge.big";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  int sized = ftruncate(fd, 0x100000008LL);  // sparse: no blocks are written
  close(fd);
  if (sized != 0) GTEST_SKIP() << "no sparse file of 4 GiB possible here";
  file_info fi = default_params.fi;
  fi.infname = path.c_str();
  start_capture();
  int result = load_input(&fi, LOAD_CONVERSION);
  Captured got = end_capture();
  EXPECT_EQ(result, 4);
  EXPECT_EQ(got.out, "Opening \"" + path + "\"... done.\nSize: 4294967304 byte(s).\n");
  EXPECT_EQ(got.err, "** File is too large to load!\n");
  EXPECT_EQ(fi.buf.ptr, nullptr);
}

// --- Creating and replacing --------------------------------------------------

TEST_F(IoTest, NewFileAppearsOnlyWhenComplete) {
  std::string path = dir + "new.bin";
  output_stream s = stream_for(path);
  // Fixes the mask so that a plain create gives 0666 without 022, which is 0644, whatever the
  // environment has set. The mask belongs to the process, so the old one is put back after the
  // close.
  mode_t mask = umask(022);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  EXPECT_EQ(s.created, 1);
  EXPECT_EQ(s.how, OUTPUT_NEW);
  ASSERT_NE(s.temp_name, nullptr);
  std::string temp = s.temp_name;
  EXPECT_EQ(temp, path + ".gradlow-tmp");
  EXPECT_EQ(write_text(&s, std::string(70000, 'h')), 0);
  // Written, but only under the temporary name, which only the owner may open.
  EXPECT_FALSE(exists(path));
  // Until the close the temporary file is narrower than the final 0644, so nobody else can open a
  // half-written file.
  EXPECT_EQ(mode_of(temp), 0600u);
  EXPECT_EQ(close_output(&s, 0), 0);
  Captured got = end_capture();
  umask(mask);
  EXPECT_EQ(s.fd, -1);
  EXPECT_EQ(s.created, 0);
  EXPECT_EQ(got.out, "Saving as \"" + path + "\"...");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(read_file(path), std::string(70000, 'h'));
  // The mode of a plain create.
  EXPECT_EQ(mode_of(path), 0644u);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"new.bin"});
  // A finished file is never removed by a later abort.
  start_capture();
  // The close has reset `created` and `fd`, so this abort finds nothing to undo: it returns 0,
  // prints nothing and leaves the file.
  EXPECT_EQ(abort_output(&s), 0);
  got = end_capture();
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(exists(path));
}

// Writes `content` as a new output to `path`, which must succeed quietly
// but for the progress line.
static void save(const std::string &path, const std::string &content) {
  output_stream s = stream_for(path);
  start_capture();
  // An ASSERT in a helper returns from the helper only, and the calling test goes on. The capture
  // would then still be running, and `TearDown` ends it.
  ASSERT_EQ(open_output(1, &s), 0);
  EXPECT_EQ(write_text(&s, content), 0);
  EXPECT_EQ(close_output(&s, 0), 0);
  Captured got = end_capture();
  EXPECT_EQ(got.out, "Saving as \"" + path + "\"...");
  EXPECT_EQ(got.err, "");
}

TEST_F(IoTest, ReplacementKeepsThePermissionsOfTheTarget) {
  std::string path = dir + "private.big";
  write_file(path, "old");
  // 0640 differs from both the 0600 of a new temporary file and the 0644 of a plain create under
  // the common mask, so the mode can only have come from the target.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  EXPECT_EQ(s.how, OUTPUT_REPLACE);
  // Never wider than the target while it is written.
  EXPECT_EQ(mode_of(s.temp_name), 0640u);
  EXPECT_EQ(write_text(&s, "new"), 0);
  EXPECT_EQ(close_output(&s, 0), 0);
  end_capture();
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"private.big"});
}

// Targets that no rename could replace unnoticed are written through in place.
TEST_F(IoTest, TargetsThatCannotBeReplacedUnnoticedAreWrittenInPlace) {
  // Three kinds of target are covered. Renaming over a link would replace the link and leave its
  // target old, renaming over a file with two names would part the names, and a setuid file
  // carries a special mode bit.
  ASSERT_EQ(mkdir((dir + "real").c_str(), 0755), 0);
  std::string real = dir + "real/game.big";
  std::string link = dir + "game.big";
  std::string hard = dir + "hard.big";
  std::string other = dir + "other.big";
  std::string setuid = dir + "setuid.big";
  write_file(real, "old");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // Longer than "new", so a write that did not cut the file first would leave "new content"
  // behind.
  write_file(hard, "old content");
  // The local string `link` hides the system call, hence the global scope operator.
  ASSERT_EQ(::link(hard.c_str(), other.c_str()), 0);
  write_file(setuid, "old");
  ASSERT_EQ(chmod(setuid.c_str(), 04644), 0);
  for (const std::string &target : {link, hard, setuid}) {
    SCOPED_TRACE(target);
    ino_t before = inode_of(target);
    output_stream s = stream_for(target);
    start_capture();
    ASSERT_EQ(open_output(1, &s), 0);
    EXPECT_EQ(s.how, OUTPUT_IN_PLACE);
    EXPECT_EQ(s.temp_name, nullptr);
    EXPECT_EQ(write_text(&s, "new"), 0);
    EXPECT_EQ(close_output(&s, 0), 0);
    end_capture();
    // A rename would bring in another inode under this name. For the link the inode compared is
    // that of the link, which shows that the link was not replaced.
    EXPECT_EQ(inode_of(target), before);
  }
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(real), "new");
  // Read through the second name: it sees the new bytes only because both names still share one
  // inode.
  EXPECT_EQ(read_file(other), "new");
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"game.big", "hard.big", "other.big", "real", "setuid.big"}));
}

TEST_F(IoTest, DanglingLinkCreatesTheFileItNames) {
  std::string link = dir + "game.big";
  // The target is relative, so it is resolved from the directory of the link and not from the
  // working directory; the new file must appear next to the link.
  ASSERT_EQ(symlink("made.big", link.c_str()), 0);
  save(link, "new");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir + "made.big"), "new");
}

TEST_F(IoTest, DeviceIsWrittenToDirectlyAndNeverRemoved) {
  std::string link = dir + "null.big";
  // The device is reached through a link in the test directory, so that a wrong removal would take
  // the link and show up in the checks.
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  save(link, "discarded");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A failed write to it removes nothing either.
  output_stream s = stream_for(link);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  EXPECT_EQ(s.created, 0);
  EXPECT_EQ(s.how, OUTPUT_DEVICE);
  // With `created` at 0 there is no file of the stream's own to delete, so the abort just closes
  // it, and the empty error stream shows that no deletion was tried.
  EXPECT_EQ(abort_output(&s), 0);
  Captured got = end_capture();
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(exists(link));
}

TEST_F(IoTest, PipeWithoutReaderFailsAtOnce) {
  std::string path = dir + "pipe.big";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  output_stream s = stream_for(path);
  start_capture();
  EXPECT_EQ(open_output(1, &s), 1);
  Captured got = end_capture();
  // ENXIO is the answer to a non-blocking open for writing of a pipe that nobody reads. A blocking
  // open would wait for a reader, and the test would hang instead of failing.
  EXPECT_EQ(got.err, "** Cannot create output file " + err_text(ENXIO) + "\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"pipe.big"});
}

TEST_F(IoTest, ReplacesExistingFileOnlyAtTheClose) {
  std::string path = dir + "TRT00.SV1";
  std::string old_content = pattern(5000);
  write_file(path, old_content);
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  ASSERT_NE(s.temp_name, nullptr);
  // The suffix is added to the full path, so the temporary file sits beside its target. A rename
  // works only within one file system, which the shared directory provides.
  EXPECT_STREQ(s.temp_name, (path + ".gradlow-tmp").c_str());
  EXPECT_EQ(write_text(&s, pattern(200000)), 0);
  // Until the close the target keeps every byte it had.
  EXPECT_EQ(read_file(path), old_content);
  EXPECT_EQ(close_output(&s, 0), 0);
  Captured got = end_capture();
  // Once the rename is done the name no longer belongs to the stream, so a later abort has nothing
  // to delete by it.
  EXPECT_EQ(s.temp_name, nullptr);
  EXPECT_EQ(got.out, "Saving as \"" + path + "\"...");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(read_file(path), pattern(200000));
  EXPECT_EQ(entries(dir), std::vector<std::string>{"TRT00.SV1"});
}

// What is checked at the open is what is replaced: a name swapped for a link
// to another file in between only loses its own directory entry.
TEST_F(IoTest, NameSwappedAfterTheCheckNeverReachesAnotherFile) {
  ASSERT_EQ(mkdir((dir + "private").c_str(), 0700), 0);
  std::string victim = dir + "private/secret";
  write_file(victim, "secret");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  std::string path = dir + "out.big";
  write_file(path, "old");
  // Wider than the 0600 of the other file, so a mode applied through the swapped name would be
  // seen in the mode check after the close.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  EXPECT_EQ(write_text(&s, "new"), 0);
  // From here on `path` is a link to the other file, while the stream still writes to its
  // temporary file.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  // A rename acts on the directory entry and does not follow a link there, so the link gives way
  // to the finished file and its target is left alone.
  EXPECT_EQ(close_output(&s, 0), 0);
  end_capture();
  EXPECT_EQ(read_file(victim), "secret");
  EXPECT_EQ(mode_of(victim), 0600u);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(path), "new");
}

TEST_F(IoTest, TemporaryNameSkipsNamesInUse) {
  std::string path = dir + "out.big";
  write_file(path, "old");
  write_file(path + ".gradlow-tmp", "someone else's");
  write_file(path + ".gradlow-tmp1", "someone else's too");
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  ASSERT_NE(s.temp_name, nullptr);
  // The plain suffix is tried first and then numbers from 1 upwards. With the plain name and 1
  // taken, 2 is the first free one; existing files are neither opened nor overwritten.
  EXPECT_STREQ(s.temp_name, (path + ".gradlow-tmp2").c_str());
  EXPECT_EQ(write_text(&s, "fresh"), 0);
  EXPECT_EQ(close_output(&s, 0), 0);
  end_capture();
  EXPECT_EQ(read_file(path), "fresh");
  EXPECT_EQ(read_file(path + ".gradlow-tmp"), "someone else's");
  EXPECT_EQ(read_file(path + ".gradlow-tmp1"), "someone else's too");
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"out.big", "out.big.gradlow-tmp", "out.big.gradlow-tmp1"}));
}

TEST_F(IoTest, TemporaryNameFitsWhereTheTargetsNameDoes) {
  // 255 bytes is the usual limit for one name. With the 12 characters of the suffix it would be
  // 267 and could not be created, so the suffix alone serves as the name.
  std::string base(255, 'n');
  std::string path = dir + base;
  write_file(path, "old");
  output_stream s = stream_for(path);
  start_capture();
  FsizeLimit saved = lower_fsize_limit(1 << 16);
  ASSERT_EQ(open_output(1, &s), 0);
  ASSERT_NE(s.temp_name, nullptr);
  std::string temp = s.temp_name;
  EXPECT_EQ(temp, dir + ".gradlow-tmp");
  // Twice the limit of 65536 bytes, so the write must fail, and the cleanup is tested with the
  // shortened name as well.
  EXPECT_EQ(write_text(&s, pattern(1 << 17)), -1);
  restore_fsize_limit(saved);
  Captured got = end_capture();
  EXPECT_EQ(got.err,
            "** Write error " + err_text(EFBIG) + ".\n   Deleting \"" + temp + "\"... done.\n");
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(dir), std::vector<std::string>{base});
}

TEST_F(IoTest, NameThatAppearsMeanwhileIsLeftAsItIs) {
  std::string path = dir + "out.big";
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  std::string temp = s.temp_name;
  EXPECT_EQ(write_text(&s, "mine"), 0);
  // At the open this name was free, so the stream is set up for a new file and not for a
  // replacement.
  write_file(path, "theirs");
  // A plain rename would silently replace the file that has appeared. The close has to notice it,
  // give up its own file and return 1.
  EXPECT_EQ(close_output(&s, 0), 1);
  Captured got = end_capture();
  EXPECT_EQ(got.out, "Saving as \"" + path + "\"... Error!\n");
  // The deletion is reported with the temporary name, because `path` now names a file that stays.
  EXPECT_EQ(got.err, "** \"" + path +
                         "\" appeared while the new file was written; it is left as it is.\n"
                         "   Deleting \"" +
                         temp + "\"... done.\n");
  EXPECT_EQ(read_file(path), "theirs");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.big"});
}

TEST_F(IoTest, OpenFailuresCreateNothing) {
  ASSERT_EQ(mkdir((dir + "sub").c_str(), 0777), 0);
  struct Case {
    const char *label;
    std::string name;
    int errnum;
  };
  const Case cases[] = {
      {"empty name", "", ENOENT},
      {"directory", dir + "sub", EISDIR},
      {"missing folder", dir + "missing/out.bin", ENOENT},
      {"folder that is a file", dir + "sub/../file/out.bin", ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    output_stream s = stream_for(c.name);
    start_capture();
    int result = open_output(1, &s);
    Captured got = end_capture();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(s.fd, -1);
    EXPECT_EQ(s.temp_name, nullptr);
    EXPECT_EQ(got.out, "Saving as \"" + c.name + "\"... Error!\n");
    EXPECT_EQ(got.err, "** Cannot create output file " + err_text(c.errnum) + "\n");
    // Only the folder made at the start may be left, so a temporary file forgotten after a failed
    // open would be noticed here.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"sub"});
    EXPECT_TRUE(entries(dir + "sub").empty());
  }
}

// --- Write and close failures ------------------------------------------------

enum writer_kind { WRITE_BYTES, WRITE_CHUNKS, WRITE_DECODED };

// Writes until the first failure, at most 4 MiB. Returns the failing result.
static int write_until_failure(writer_kind kind, output_stream *s) {
  const std::string chunk = pattern(65536);
  if (kind == WRITE_DECODED) {
    // 32768 runs of 129 bytes each: 4 MiB of output.
    std::string rle;
    // Each pair of input bytes expands to 129, so 65536 bytes of input give 4227072 of output.
    // That is well past the limit set by the test, and the failure comes in the middle of
    // decoding.
    for (int i = 0; i < 32768; i++) rle += bytes_of({0x80, 0x41});
    return decode_to_stream(reinterpret_cast<const uint8_t *>(rle.data()),
                            static_cast<uint32_t>(rle.size()), s);
  }
  for (size_t total = 0; total < (4u << 20);) {
    int r;
    if (kind == WRITE_BYTES) {
      // Single bytes walk through the chunk and start again after 65536, so both ways of writing
      // produce the same content.
      r = write_output(reinterpret_cast<const uint8_t *>(chunk.data()) + total % 65536, 1, s);
      total += 1;
    } else {
      r = write_output(reinterpret_cast<const uint8_t *>(chunk.data()), 65536, s);
      total += 65536;
    }
    if (r != 0) return r;
  }
  // Reached only when 4 MiB went through without an error, which a caller expecting a failure sees
  // as a mismatch.
  return 0;
}

TEST_F(IoTest, WriteFailureRemovesWhatWasWrittenAndKeepsTheTarget) {
  struct Case {
    const char *label;
    bool existing;
    writer_kind kind;
    // The plain writer answers -1 and the decoder 1 for the same failed write, because -1 from the
    // decoder means input that is cut short.
    int result;
  };
  const Case cases[] = {
      {"replacing, single bytes", true, WRITE_BYTES, -1},
      {"replacing, chunks", true, WRITE_CHUNKS, -1},
      {"replacing, decoder", true, WRITE_DECODED, 1},
      {"new file, single bytes", false, WRITE_BYTES, -1},
      {"new file, chunks", false, WRITE_CHUNKS, -1},
  };
  const std::string old_content = pattern(3000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir + "TRT05.SV1";
    if (c.existing) write_file(path, old_content);
    output_stream s = stream_for(path);
    start_capture();
    // Sixteen chunks of 65536 bytes fit exactly into this limit of 1 MiB, and what goes beyond
    // them fails.
    FsizeLimit saved = lower_fsize_limit(1 << 20);
    // Kept in a variable and asserted later: an ASSERT here would return with the limit still
    // lowered, and every later test would run under it.
    int opened = open_output(1, &s);
    // A new output is named by its own name, a replacement by its file.
    std::string victim = c.existing && s.temp_name != nullptr ? s.temp_name : path;
    int result = opened == 0 ? write_until_failure(c.kind, &s) : 0;
    restore_fsize_limit(saved);
    Captured got = end_capture();
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(result, c.result);
    // The failing write has already closed the stream, removed its file and printed the report, so
    // neither a close nor an abort follows.
    EXPECT_EQ(s.fd, -1);
    EXPECT_EQ(s.temp_name, nullptr);
    EXPECT_EQ(got.out, "Saving as \"" + path + "\"... Error!\n");
    EXPECT_EQ(got.err,
              "** Write error " + err_text(EFBIG) + ".\n   Deleting \"" + victim + "\"... done.\n");
    if (c.existing) {
      EXPECT_EQ(read_file(path), old_content);
      EXPECT_EQ(entries(dir), std::vector<std::string>{"TRT05.SV1"});
    } else {
      EXPECT_TRUE(entries(dir).empty());
    }
    // Removing a name that does not exist is no error for this call, so one line serves the cases
    // with and without a target.
    fs::remove(path);
  }
}

// An existing file written in place is never deleted: a note says what is
// left of it.
TEST_F(IoTest, WriteFailureInPlaceKeepsTheFile) {
  std::string path = dir + "TRT06.SV1";
  std::string other = dir + "other.SV1";
  write_file(path, pattern(3000));
  // The second name is what makes the stream write in place, since a rename would part the two.
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  output_stream s = stream_for(path);
  start_capture();
  FsizeLimit saved = lower_fsize_limit(1 << 16);
  ASSERT_EQ(open_output(1, &s), 0);
  EXPECT_EQ(s.how, OUTPUT_IN_PLACE);
  // The first chunk fills the limit of 65536 bytes exactly and the second one fails.
  EXPECT_EQ(write_until_failure(WRITE_CHUNKS, &s), -1);
  restore_fsize_limit(saved);
  Captured got = end_capture();
  EXPECT_EQ(got.err, "** Write error " + err_text(EFBIG) + ".\n   \"" + path +
                         "\" was overwritten in place and is left incomplete.\n");
  // The 3000 old bytes are gone and the file holds as much of the new data as the limit let
  // through. Reading by the other name shows that it is still the same file.
  EXPECT_EQ(read_file(other).size(), 1u << 16);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"TRT06.SV1", "other.SV1"}));
}

TEST_F(IoTest, CloseFailureRemovesWhatWasWritten) {
  struct Case {
    const char *label;
    bool existing;
    int defer_report;
  };
  const Case cases[] = {
      {"replacing, reported at once", true, 0},
      {"replacing, report deferred", true, 1},
      {"new file, reported at once", false, 0},
      {"new file, report deferred", false, 1},
  };
  const std::string old_content = pattern(3000);
  // Fits the stream's buffer, so only the flush at the close meets the limit.
  const std::string data = pattern(32768);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir + "game.big";
    if (c.existing) write_file(path, old_content);
    output_stream s = stream_for(path);
    start_capture();
    FsizeLimit saved = lower_fsize_limit(8192);
    int opened = open_output(1, &s);
    std::string victim = c.existing && s.temp_name != nullptr ? s.temp_name : path;
    // -2 marks a call that was not made. It matches no expected value, so a step that was skipped
    // fails its check below.
    int written = -2, closed = -2;
    if (opened == 0) {
      written = write_text(&s, data);
      if (written == 0) closed = close_output(&s, c.defer_report);
    }
    restore_fsize_limit(saved);
    // Takes the error text up to this point and starts a new capture at once. What the close
    // printed is thus kept apart from what the deferred report prints, and `end_capture` still
    // finds both streams captured.
    std::string err_at_close = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    if (c.defer_report && closed == 1) {
      // With a deferred report the close fails silently and leaves the message to this call. The
      // abort after it must find a stream that is already finished and return 0.
      report_close(&s);
      EXPECT_EQ(abort_output(&s), 0);
    }
    Captured got = end_capture();
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(s.fd, -1);
    EXPECT_EQ(s.temp_name, nullptr);
    EXPECT_EQ(got.out, "Saving as \"" + path + "\"... Error!\n");
    std::string report = "** Failed to close the output file " + err_text(EFBIG) +
                         "\n   Deleting \"" + victim + "\"... done.\n";
    // The same text is expected either way; only the moment differs. The other of the two captures
    // has to be empty, so a report printed twice would fail.
    if (c.defer_report) {
      EXPECT_EQ(err_at_close, "");
      EXPECT_EQ(got.err, report);
    } else {
      EXPECT_EQ(err_at_close, report);
      EXPECT_EQ(got.err, "");
    }
    if (c.existing) {
      EXPECT_EQ(read_file(path), old_content);
      EXPECT_EQ(entries(dir), std::vector<std::string>{"game.big"});
    } else {
      EXPECT_TRUE(entries(dir).empty());
    }
    fs::remove(path);
  }
}

TEST_F(IoTest, FailedRenameAtTheCloseIsReportedAsSuch) {
  std::string path = dir + "TRT01.SV1";
  write_file(path, "old");
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  ASSERT_NE(s.temp_name, nullptr);
  std::string temp = s.temp_name;
  EXPECT_EQ(write_text(&s, "new"), 0);
  // A directory that is not empty cannot be replaced by a file.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
  write_file(path + "/inside", "x");
  int closed = close_output(&s, 0);
  Captured got = end_capture();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(got.out, "Saving as \"" + path + "\"... Error!\n");
  // EISDIR is what a rename answers when a file is moved onto a directory. The data itself was
  // written without error, so the message names the rename and not the write or the close.
  EXPECT_EQ(got.err, "** Cannot rename the new file to \"" + path + "\" " + err_text(EISDIR) +
                         "\n   Deleting \"" + temp + "\"... done.\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"TRT01.SV1"});
  EXPECT_EQ(read_file(path + "/inside"), "x");
}

TEST_F(IoTest, AbortRemovesOnlyTheNewFileAndOnlyOnce) {
  std::string path = dir + "TRT02.SV1";
  write_file(path, "old");
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  ASSERT_NE(s.temp_name, nullptr);
  std::string temp = s.temp_name;
  EXPECT_EQ(write_text(&s, "partial"), 0);
  EXPECT_EQ(abort_output(&s), 0);
  EXPECT_EQ(abort_output(&s), 0);  // nothing left: the target must survive
  Captured got = end_capture();
  // Two calls, one line: the second abort neither deletes nor reports anything.
  EXPECT_EQ(got.err, "   Deleting \"" + temp + "\"... done.\n");
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"TRT02.SV1"});
}

TEST_F(IoTest, AbortReportsAFileThatCannotBeDeleted) {
  std::string path = dir + "gone.big";
  output_stream s = stream_for(path);
  start_capture();
  ASSERT_EQ(open_output(1, &s), 0);
  ASSERT_NE(s.temp_name, nullptr);
  // Removes the temporary file behind the stream's back, so the abort's own deletion fails with
  // ENOENT.
  ASSERT_EQ(unlink(s.temp_name), 0);
  int result = abort_output(&s);
  Captured got = end_capture();
  EXPECT_EQ(result, 1);
  // The stream counts as closed even though the deletion failed, so the caller need not try again.
  EXPECT_EQ(s.fd, -1);
  EXPECT_EQ(got.err, "   Deleting \"" + path + "\"...\n** Cannot delete the file " +
                         err_text(ENOENT) + "\n");
}

// --- Update in place and seeking ---------------------------------------------

static file_identity identity_of(const std::string &path) {
  // Records the file as it is at this moment. Tests call this before they change the file, and the
  // stream later compares against it.
  file_identity id = {0, 0, 0, 0, 0, 0};
  place_identity_of(path.c_str(), &id);
  return id;
}

TEST_F(IoTest, UpdatePatchesInPlace) {
  std::string path = dir + "TRT03.SV1";
  write_file(path, "0123456789");
  file_identity loaded = identity_of(path);
  output_stream s = stream_for(path);
  // The stream holds a pointer to this local, so the identity has to live at least as long as the
  // stream is in use.
  s.expected = &loaded;
  start_capture();
  ASSERT_EQ(open_output(0, &s), 0);
  EXPECT_EQ(s.created, 0);
  EXPECT_EQ(s.temp_name, nullptr);
  // Position 4 is where "45" stands. The two bytes written replace it and the rest stays, since an
  // update does not cut the file.
  EXPECT_EQ(seek_output(&s, 4), 0);
  EXPECT_EQ(write_text(&s, "XY"), 0);
  EXPECT_EQ(close_output(&s, 0), 0);
  Captured got = end_capture();
  EXPECT_EQ(got.out, "Updating \"" + path + "\"...");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(read_file(path), "0123XY6789");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"TRT03.SV1"});
}

// Only the very file that was loaded is updated, and only while unchanged.
TEST_F(IoTest, UpdateRefusesAFileThatIsNotTheOneLoaded) {
  std::string path = dir + "TRT07.SV1";
  enum Change { SWAPPED, GROWN, REWRITTEN };
  struct Case {
    const char *label;
    Change change;
  };
  for (const Case &c : {Case{"name swapped", SWAPPED}, Case{"file grown", GROWN},
                        Case{"rewritten at its size", REWRITTEN}}) {
    SCOPED_TRACE(c.label);
    write_file(path, "0123456789");
    // Loaded long ago: any write since moves the modification time.
    const struct timespec long_ago[2] = {{1000, 0}, {1000, 0}};
    // Without the old time, a rewrite right after the creation could fall into the same clock tick
    // and leave the modification time unchanged. The identity must be taken after this call, or it
    // would hold the earlier time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
    file_identity loaded = identity_of(path);
    if (c.change == SWAPPED) {
      // The same bytes and the same size, but another file: only the identity can tell them apart.
      write_file(path + ".new", "0123456789");
      ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    } else {
      // Both rewrites keep the inode. The first changes the size from 10 to 13; the second keeps
      // it at 10, so only the times give it away.
      write_file(path, c.change == GROWN ? "0123456789abc" : "9876543210");
    }
    std::string before = read_file(path);
    output_stream s = stream_for(path);
    s.expected = &loaded;
    start_capture();
    EXPECT_EQ(open_output(0, &s), 1);
    Captured got = end_capture();
    EXPECT_EQ(got.out, "Updating \"" + path + "\"... Error!\n");
    EXPECT_EQ(got.err, "** \"" + path + "\" changed since it was loaded; nothing was written.\n");
    EXPECT_EQ(read_file(path), before);
  }
  // A change after the open is found before the next write.
  write_file(path, "0123456789");
  file_identity loaded = identity_of(path);
  output_stream s = stream_for(path);
  s.expected = &loaded;
  start_capture();
  ASSERT_EQ(open_output(0, &s), 0);
  write_file(path, "0123");
  // The file has shrunk from 10 bytes to 4 since the open. Writing at position 6 would leave two
  // zero bytes in between, so the seek compares the file again and returns -1 before anything is
  // written.
  EXPECT_EQ(seek_output(&s, 6), -1);
  Captured got = end_capture();
  EXPECT_EQ(got.err, "** \"" + path + "\" changed since it was loaded; nothing was written.\n");
  EXPECT_EQ(read_file(path), "0123");
}

TEST_F(IoTest, UpdateOfMissingFileFails) {
  std::string path = dir + "TRT04.SV1";
  output_stream s = stream_for(path);
  start_capture();
  int result = open_output(0, &s);
  Captured got = end_capture();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(s.fd, -1);
  EXPECT_EQ(got.out, "Updating \"" + path + "\"... Error!\n");
  EXPECT_EQ(got.err, "** Cannot open output file " + err_text(ENOENT) + "\n");
  // An update opens an existing file only; a wrong name must not leave an empty file behind.
  EXPECT_FALSE(exists(path));
}

TEST_F(IoTest, SeekFailureAbortsTheStream) {
  struct Case {
    const char *label;
    int create;
  };
  const Case cases[] = {{"new file is removed", 1}, {"updated file stays", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir + "seek.bin";
    if (!c.create) write_file(path, "0123456789");
    output_stream s = stream_for(path);
    start_capture();
    ASSERT_EQ(open_output(c.create, &s), 0);
    // A negative position is refused by the system with EINVAL. The stream is then finished like
    // after a failed write: closed, with a file of its own removed and an updated one left as it
    // was.
    int result = seek_output(&s, -1);
    Captured got = end_capture();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(s.fd, -1);
    std::string opening = c.create ? "Saving as \"" : "Updating \"";
    EXPECT_EQ(got.out, opening + path + "\"... Error!\n");
    std::string err = "** File seek error " + err_text(EINVAL) + ".\n";
    if (c.create) err += "   Deleting \"" + path + "\"... done.\n";
    EXPECT_EQ(got.err, err);
    if (c.create) {
      EXPECT_TRUE(entries(dir).empty());
    } else {
      EXPECT_EQ(read_file(path), "0123456789");
    }
    fs::remove(path);
  }
}

// --- The codec's writer ------------------------------------------------------

TEST_F(IoTest, DecodeToStreamWritesTheExpandedBytes) {
  struct Case {
    const char *label;
    std::string rle;
    int result;
    std::string output;
  };
  const Case cases[] = {
      {"literal then run", bytes_of({0x01, 0x41, 0x42, 0xFE, 0x43}), 0, "ABCCC"},
      {"run control at the end", bytes_of({0x01, 0x41, 0x42, 0xFE}), -1, "AB"},
      {"cut-short literal", bytes_of({0x05, 0x41, 0x42}), -1, "AB"},
      {"run of 129", bytes_of({0x80, 0x41}), 0, std::string(129, 'A')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir + "decoded.big";
    output_stream s = stream_for(path);
    start_capture();
    ASSERT_EQ(open_output(1, &s), 0);
    int result = decode_to_stream(reinterpret_cast<const uint8_t *>(c.rle.data()),
                                  static_cast<uint32_t>(c.rle.size()), &s);
    EXPECT_EQ(io_signals.codec_output, nullptr);  // it never outlives the run
    EXPECT_EQ(close_output(&s, 0), 0);
    end_capture();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(read_file(path), c.output);
    fs::remove(path);
  }
}

TEST_F(IoTest, EncodeToStreamWritesPacketsAndChecksum) {
  struct Case {
    const char *label;
    std::string input;
    int32_t min_code;
    int32_t max_literal;
    std::string output;
  };
  const Case cases[] = {
      {"literal then run", bytes_of({0x41, 0x42, 0x43, 0x43, 0x43}), -124, 124,
       bytes_of({0x01, 0x41, 0x42, 0xFE, 0x43})},
      {"130 equal bytes", std::string(130, 'A'), -124, 124, bytes_of({0x84, 0x41, 0xFC, 0x41})},
      {"130 equal bytes, -m", std::string(130, 'A'), -128, 128, bytes_of({0x80, 0x41, 0x00, 0x41})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir + "encoded.sv1";
    output_stream s = stream_for(path);
    start_capture();
    ASSERT_EQ(open_output(1, &s), 0);
    uint32_t checksum = 0;
    int result = encode_to_stream(reinterpret_cast<const uint8_t *>(c.input.data()),
                                  static_cast<uint32_t>(c.input.size()), &s, &checksum, c.min_code,
                                  c.max_literal);
    EXPECT_EQ(io_signals.codec_output, nullptr);  // it never outlives the run
    EXPECT_EQ(close_output(&s, 0), 0);
    end_capture();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), c.output);
    EXPECT_EQ(checksum, file_checksum(reinterpret_cast<const uint8_t *>(c.output.data()),
                                      static_cast<uint32_t>(c.output.size()), 0));
    fs::remove(path);
  }
}

// The gathering writer against the plain encoder, where packets and long
// stretches of runs cross the hand-overs.
TEST_F(IoTest, EncodeToStreamEqualsThePlainEncoderAcrossHandOvers) {
  std::string mixed;
  // The fixed seed and the plain remainders give the same data on every platform, because the
  // standard defines this generator's sequence but leaves the distributions open.
  std::mt19937 gen(3);
  // The lengths gather around the borders where packets change, such as 125 and 126 for the limits
  // used here and 128 to 130 for the widest packets.
  const uint32_t lengths[] = {1, 2, 3, 15, 16, 17, 125, 126, 127, 128, 129, 130, 131, 1000, 2001};
  while (mixed.size() < 3000000) {
    const uint32_t length = lengths[gen() % std::size(lengths)];
    // About a third of the stretches are random bytes, the rest runs. The run bytes come from just
    // four values, so neighbouring runs sometimes join into longer ones.
    if (gen() % 3 == 0) {
      for (uint32_t i = 0; i < length; ++i) mixed.push_back(static_cast<char>(gen()));
    } else {
      mixed.append(length, static_cast<char>(gen() % 4));
    }
  }
  // The equal bytes make 160000 packets of 125, each two bytes long, so 320000 bytes come out.
  // That is more than the 262144 asserted below.
  const std::string inputs[] = {std::string(20000000, 'A'), mixed};
  for (const std::string &input : inputs) {
    const uint8_t *data = reinterpret_cast<const uint8_t *>(input.data());
    const uint32_t size = static_cast<uint32_t>(input.size());
    std::string plain;
    uint32_t plain_sum = 0;
    // The encoder takes its output function as an argument and reads 0 as success, so this one
    // just gathers the reference output in memory.
    auto collect = [&plain](const uint8_t *bytes, uint32_t count) {
      plain.append(reinterpret_cast<const char *>(bytes), count);
      return 0;
    };
    ASSERT_EQ(rle_encode_with(data, size, collect, &plain_sum, -124, 124), 0);
    ASSERT_GT(plain.size(), 2u * 128 * 1024);  // more than two hand-overs

    std::string path = dir + "encoded.sv1";
    output_stream s = stream_for(path);
    start_capture();
    ASSERT_EQ(open_output(1, &s), 0);
    uint32_t checksum = 0;
    EXPECT_EQ(encode_to_stream(data, size, &s, &checksum, -124, 124), 0);
    EXPECT_EQ(close_output(&s, 0), 0);
    end_capture();
    // Compared as a truth value, since a failed EXPECT_EQ would print megabytes of bytes.
    EXPECT_TRUE(read_file(path) == plain);
    EXPECT_EQ(checksum, plain_sum);
    fs::remove(path);
  }
}

// --- Savegame slot search ----------------------------------------------------

// A compressed savegame's start: the NUL-padded title field, its checksum,
// then some data.
static std::string savegame_header(const std::string &title, uint32_t title_length) {
  // The field is filled with zeros in advance, so a shorter title is padded. With a field of 47
  // bytes the checksum sits at 47 and 48 and the data starts at 49.
  std::string h(title_length + 2, '\0');
  // A title longer than the field is cut, and the field then has no closing NUL.
  std::memcpy(h.data(), title.data(), std::min<size_t>(title.size(), title_length));
  uint16_t sum = title_checksum(reinterpret_cast<const uint8_t *>(h.data()), title_length);
  // The low byte goes first, whatever the byte order of the machine.
  h[title_length] = static_cast<char>(sum & 0xFF);
  h[title_length + 1] = static_cast<char>(sum >> 8);
  return h + pattern(200);
}

// The length of the title field is what sets the variants apart, since it decides where the
// checksum lies.
static uint32_t title_length_of(sv_version_code v) { return v == SV_VER_TTD ? 47 : 39; }

struct SlotFile {
  int slot;
  sv_version_code version;
  const char *title;
};

static std::string slot_name(const char *ext, char third, int slot) {
  char name[16];
  // Gives names such as "TRT00.SV1". The two-digit padding makes every name from slot 0 to 99 nine
  // characters long.
  snprintf(name, sizeof name, "TR%c%02d.%s", third, slot, ext);
  return name;
}

// Runs the search in `dir` for `title`; returns the name or "(none)".
static std::string search(const std::string &dir, sv_version_code sought, const char *ext,
                          char third, const char *title, Captured *got) {
  op_params op = default_params.op;
  op.sv_version = sought;
  op.sv_format.title_length = title_length_of(sought);
  file_info fi = default_params.fi;
  // The field holds three characters of extension, a NUL and then the third letter of the file
  // name, so the letter lies behind the end of the extension string.
  std::memcpy(fi.save_ext, ext, 3);
  fi.save_ext[3] = '\0';
  fi.save_ext[4] = third;
  // Room for the directory, a name of nine characters and the closing NUL. The filler is not zero,
  // so a result without its own NUL would not pass as correct.
  std::vector<char> name(dir.size() + 10, '#');
  std::memcpy(name.data(), dir.c_str(), dir.size() + 1);
  fi.outfname = name.data();
  start_capture();
  char *found = find_savegame_slot(&op, &fi, title);
  *got = end_capture();
  if (found == nullptr) return "(none)";
  // The search writes the name behind the directory already in the buffer and returns that same
  // buffer. Returning a string copies it before `name` goes away.
  EXPECT_EQ(found, name.data());
  return found;
}

TEST_F(IoTest, SlotSearchFindsSameSavegameOrLowestFreeSlot) {
  struct Case {
    const char *label;
    sv_version_code sought;
    const char *ext;
    char third;
    std::vector<SlotFile> files;
    int slot;
    // Tells a matching savegame from a free slot, since both give a name; only the printed line
    // shows the difference.
    bool found;
  };
  const char *title = "Tom & Jerry: 100% #1";
  // A match wins over a lower free slot: with 0, 1 and 3 taken and the title in 3, the answer is 3
  // and not 2. A title stored in a field of the other length is no match, so its slot just counts
  // as taken. SV_VER_TTPD uses the same 39 bytes as SV_VER_TTO and therefore finds its files.
  const Case cases[] = {
      {"empty directory", SV_VER_TTD, "SV1", 'T', {}, 0, false},
      {"same title and variant",
       SV_VER_TTD,
       "SV1",
       'T',
       {{0, SV_VER_TTD, "Other"}, {1, SV_VER_TTD, "Another"}, {3, SV_VER_TTD, title}},
       3,
       true},
      {"other titles only",
       SV_VER_TTD,
       "SV1",
       'T',
       {{0, SV_VER_TTD, "Other"}, {1, SV_VER_TTD, "Another"}},
       2,
       false},
      {"same title, first edition, sought Deluxe",
       SV_VER_TTD,
       "SV1",
       'T',
       {{0, SV_VER_TTD, "Other"}, {1, SV_VER_TTD, "Another"}, {3, SV_VER_TTO, title}},
       2,
       false},
      {"same title, Deluxe, sought first edition",
       SV_VER_TTO,
       "SV1",
       'T',
       {{0, SV_VER_TTD, title}},
       1,
       false},
      {"demonstration sought as first edition",
       SV_VER_TTPD,
       "SV1",
       'T',
       {{0, SV_VER_TTO, "Other"}, {2, SV_VER_TTO, title}},
       2,
       true},
      {"lowest free before taken slots",
       SV_VER_TTD,
       "SV1",
       'T',
       {{1, SV_VER_TTD, "Other"}, {2, SV_VER_TTD, "Another"}},
       0,
       false},
      {"scenario name", SV_VER_TTD, "SS0", 'H', {{0, SV_VER_TTD, title}}, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string sub = dir + "case/";
    // Each case starts with an empty directory, as files left from the one before would occupy
    // slots.
    fs::remove_all(sub);
    fs::create_directory(sub);
    for (const SlotFile &f : c.files) {
      write_file(sub + slot_name(c.ext, c.third, f.slot),
                 savegame_header(f.title, title_length_of(f.version)));
    }
    Captured got;
    std::string name = search(sub, c.sought, c.ext, c.third, title, &got);
    EXPECT_EQ(name, sub + slot_name(c.ext, c.third, c.slot));
    EXPECT_EQ(got.out, std::string("Searching for the savegame file... ") +
                           (c.found ? "Found\n" : "Not found\n"));
    EXPECT_EQ(got.err, "");
  }
}

TEST_F(IoTest, SlotSearchSkipsAHeaderCutShort) {
  // This title's checksum has a zero high byte, so the header cut before it
  // would still identify if the read's length were not checked.
  const char *title = "Cut 89988";
  std::string header = savegame_header(title, 47);
  // Index 48 is the high byte of the checksum. The assertion guards the choice of title: with
  // another value there the test would pass without proving anything.
  ASSERT_EQ(header[48], '\0');
  header.resize(48);
  write_file(dir + slot_name("SV1", 'T', 0), header);
  Captured got;
  // The cut file is no match but still occupies slot 0, so the first free slot is 1.
  EXPECT_EQ(search(dir, SV_VER_TTD, "SV1", 'T', title, &got), dir + slot_name("SV1", 'T', 1));
  EXPECT_EQ(got.out, "Searching for the savegame file... Not found\n");
}

TEST_F(IoTest, SlotSearchWithAllSlotsTakenFindsNothing) {
  // Fills every name that two digits can form, so there is neither a match nor a free slot and the
  // result is a null pointer.
  for (int slot = 0; slot < 100; slot++) {
    write_file(dir + slot_name("SV1", 'T', slot), savegame_header("Other game", 47));
  }
  Captured got;
  EXPECT_EQ(search(dir, SV_VER_TTD, "SV1", 'T', "My game", &got), "(none)");
  EXPECT_EQ(got.out, "Searching for the savegame file... Not found\n");
  EXPECT_EQ(got.err, "");
}

TEST_F(IoTest, SlotSearchInTheCurrentDirectoryUsesNoPrefix) {
  write_file(dir + slot_name("SV2", 'P', 0), savegame_header("Mine", 47));
  std::string here = fs::current_path().string();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Captured got;
  std::string name = search("", SV_VER_TTD, "SV2", 'P', "Mine", &got);
  // The working directory belongs to the process, and `TearDown` deletes this one, so the old one
  // is restored before the results are checked.
  ASSERT_EQ(chdir(here.c_str()), 0);
  EXPECT_EQ(name, "TRP00.SV2");
  EXPECT_EQ(got.out, "Searching for the savegame file... Found\n");
}

TEST_F(IoTest, SlotSearchNeverWaitsOnAPipe) {
  // Opening a pipe for reading normally waits for a writer, and there is none, so a search that
  // did so would hang here. The pipe is passed over as a taken slot.
  ASSERT_EQ(mkfifo((dir + slot_name("SV1", 'T', 0)).c_str(), 0644), 0);
  Captured got;
  EXPECT_EQ(search(dir, SV_VER_TTD, "SV1", 'T', "Mine", &got), dir + slot_name("SV1", 'T', 1));
  EXPECT_EQ(got.out, "Searching for the savegame file... Not found\n");
}

TEST(NamesOutputDirectory, ExistingDirectoriesWithoutSeparator) {
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = testing::TempDir() + info->name() + "-dir";
  std::string file = testing::TempDir() + info->name() + "-file";
  std::remove(file.c_str());
  ASSERT_TRUE(std::filesystem::create_directories(dir) || std::filesystem::is_directory(dir));
  std::FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  EXPECT_TRUE(is_existing_directory(dir.c_str()));
  EXPECT_TRUE(names_output_directory(dir.c_str()));
  EXPECT_FALSE(is_existing_directory(file.c_str()));
  EXPECT_FALSE(names_output_directory(file.c_str()));
  EXPECT_TRUE(names_output_directory("surely-missing-dir/"));
  EXPECT_FALSE(names_output_directory("surely-missing-dir"));
  EXPECT_FALSE(names_output_directory(""));

  std::remove(file.c_str());
  std::filesystem::remove(dir);
}

// --- The console window ------------------------------------------------------

// Explorer's window: the program alone on its console, both streams on it.
// A console window that a shell or a script shares, or redirected streams,
// are not the program's own.
TEST(ConsoleWindow, OwnOnlyWhenAloneAndNotRedirected) {
  // `attached` is the number of processes on the console. All three inputs are plain values, so
  // the rule can be tested on any platform without a real console.
  struct Case {
    unsigned long attached;
    int input_console, output_console, own;
  };
  const Case cases[] = {
      {1, 1, 1, 1},  // started from Explorer, or with files dropped on it
      {2, 1, 1, 0},  // started from a console window's shell
      {3, 1, 1, 0},  // a script that a shell runs
      {1, 0, 1, 0},  // a console of its own, input redirected
      {1, 1, 0, 0},  // a console of its own, output redirected
      {1, 0, 0, 0},  // both redirected
      {0, 0, 0, 0},  // no console at all
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_own_console_window(c.attached, c.input_console, c.output_console), c.own)
        << c.attached << " processes, input " << c.input_console << ", output " << c.output_console;
  }
}

TEST(ConsoleWindow, NeverOutsideWindows) {
#ifndef _WIN32
  // Checked only where the answer is fixed. On Windows it depends on how the test program was
  // started, so the body is empty there.
  EXPECT_EQ(started_in_own_console_window(), 0);
#endif
}

// --- The guard of an existing file --------------------------------------------

// What the guarded output writes, and the file under its name before.
struct GuardCase {
  const char *label;
  output_content writes;
  int forced;
  const char *title;  // a savegame of this title may be replaced; null: none
  const char *holds;  // "nothing", "same", "empty", "edited", "bare data", "other game",
                      // "same game", "notes", "unreadable", "hard link", "symbolic link"
  bool replaced;      // the output's bytes are there afterwards
  const char *err;    // the guard's words, %s the name; "" none
};

static constexpr char ABORT[] = "\nAborting. Use -f to proceed anyway.\n";
static constexpr char PROCEED[] = "  (-f option specified, proceeding)\n";

// What the output writes: bare data of a size the analysis names, or a
// savegame titled "Game".
static std::string guarded_output(output_content writes) {
  return writes == WRITES_BARE_DATA ? pattern(TTD_BIG_SIZE) : savegame_header("Game", 47);
}

// Lays out what the case's target holds; returns the name the output is
// written to (a link's own name for a link).
static std::string lay_out_target(const std::string &dir, const GuardCase &c,
                                  const std::string &output) {
  std::string target = dir + "target";
  std::string holds = c.holds;
  std::string edited = output;
  edited[edited.size() / 2] ^= 1;
  if (holds == "same") write_file(target, output);
  if (holds == "bare data") write_file(target, pattern(TTO_BIG_SIZE));
  if (holds == "empty") write_file(target, "");
  if (holds == "edited" || holds == "hard link") write_file(target, edited);
  if (holds == "hard link") {
    EXPECT_EQ(link(target.c_str(), (dir + "second").c_str()), 0);
  }
  if (holds == "other game" || holds == "symbolic link") {
    write_file(target, savegame_header("Other", 47));
  }
  if (holds == "same game") write_file(target, savegame_header("Game", 47) + "older");
  if (holds == "notes" || holds == "unreadable") write_file(target, "notes\n");
  if (holds == "unreadable") {
    EXPECT_EQ(chmod(target.c_str(), 0200), 0);
  }
  if (holds != "symbolic link") return target;
  EXPECT_EQ(symlink("target", (dir + "link").c_str()), 0);
  return dir + "link";
}

TEST_F(IoTest, ExistingFileIsReplacedOnlyWhenThatWasAsked) {
  const std::string SAVEGAME =
      "is a savegame, and decoding would overwrite it with bare game data.";
  const std::string DECODED = "is bare game data, and decoding would overwrite it.";
  const std::string BARE = "is bare game data, and encoding would overwrite it with a savegame.";
  const std::string ANOTHER = "is another savegame, and encoding would overwrite it.";
  const std::string COPY = "is another savegame, and the corrected copy would overwrite it.";
  const std::string OTHER = "exists and holds other data, which would be lost.";
  struct Row {
    GuardCase c;
    std::string words;
  };
  const Row rows[] = {
      {{"nothing there", WRITES_BARE_DATA, 0, nullptr, "nothing", true, ""}, ""},
      {{"the very bytes", WRITES_BARE_DATA, 0, nullptr, "same", true, ""}, ""},
      {{"the very bytes of a copy", WRITES_CORRECTED, 0, nullptr, "same", true, ""}, ""},
      {{"the very bytes of the same game", WRITES_SAVEGAME, 0, "Game", "same", true, ""}, ""},
      {{"the very bytes, forced", WRITES_BARE_DATA, 1, nullptr, "same", true, "x"}, DECODED},
      {{"empty", WRITES_BARE_DATA, 0, nullptr, "empty", true, ""}, ""},
      {{"edited bare data", WRITES_BARE_DATA, 0, nullptr, "edited", false, "x"}, DECODED},
      {{"edited, forced", WRITES_BARE_DATA, 1, nullptr, "edited", true, "x"}, DECODED},
      {{"a savegame under a decode", WRITES_BARE_DATA, 0, nullptr, "other game", false, "x"},
       SAVEGAME},
      {{"another savegame", WRITES_SAVEGAME, 0, "Game", "other game", false, "x"}, ANOTHER},
      {{"another savegame, forced", WRITES_SAVEGAME, 1, "Game", "other game", true, "x"}, ANOTHER},
      {{"the same game's savegame", WRITES_SAVEGAME, 0, "Game", "same game", true, ""}, ""},
      {{"the same game's, no title allowed", WRITES_CORRECTED, 0, nullptr, "same game", false, "x"},
       COPY},
      {{"the same game's in the slot found", WRITES_CORRECTED, 0, "Game", "same game", true, ""},
       ""},
      {{"bare data under a savegame", WRITES_SAVEGAME, 0, "Game", "bare data", false, "x"}, BARE},
      {{"bare data under a copy", WRITES_CORRECTED, 0, nullptr, "bare data", false, "x"}, BARE},
      {{"notes", WRITES_SAVEGAME, 0, "Game", "notes", false, "x"}, OTHER},
      {{"unreadable", WRITES_SAVEGAME, 0, "Game", "unreadable", false, "x"}, OTHER},
      {{"through a hard link", WRITES_BARE_DATA, 0, nullptr, "hard link", false, "x"}, DECODED},
      {{"through a symbolic link", WRITES_BARE_DATA, 0, nullptr, "symbolic link", false, "x"},
       SAVEGAME},
      {{"unguarded", WRITES_UNGUARDED, 0, nullptr, "notes", true, ""}, ""},
  };
  for (const Row &row : rows) {
    const GuardCase &c = row.c;
    SCOPED_TRACE(c.label);
    for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    const std::string output = guarded_output(c.writes);
    const std::string name = lay_out_target(dir, c, output);
    const std::string target = dir + "target";
    const std::string before =
        exists(target) && std::string(c.holds) != "unreadable" ? read_file(target) : std::string();
    struct stat was = {};
    lstat(target.c_str(), &was);
    output_stream s = stream_for(name);
    s.guard = {c.writes, c.forced, SV_VER_TTD, c.title, c.title != nullptr ? 47u : 0u};
    start_capture();
    bool written =
        open_output(1, &s) == 0 && write_text(&s, output) == 0 && close_output(&s, 0) == 0;
    Captured got = end_capture();
    EXPECT_EQ(written, c.replaced);
    std::string words = row.words.empty() ? "" : "** Error: \"" + name + "\" " + row.words;
    if (!words.empty()) words += c.forced ? PROCEED : ABORT;
    EXPECT_EQ(got.err, words);
    EXPECT_EQ(got.out, c.replaced ? "Saving as \"" + name + "\"..." : "");
    if (std::string(c.holds) != "unreadable") {
      EXPECT_EQ(read_file(target), c.replaced ? output : before);
    }
    struct stat now = {};
    lstat(target.c_str(), &now);
    if (!c.replaced || std::string(c.holds) == "same") {
      // Left as it was: the same file, not even touched.
      EXPECT_EQ(now.st_ino, was.st_ino);
      EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
      EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    }
    if (std::string(c.holds) == "hard link") {
      EXPECT_EQ(read_file(dir + "second"), before);
    }
    std::vector<std::string> names = entries(dir);
    for (const std::string &n : names) EXPECT_EQ(n.find(".gradlow-tmp"), std::string::npos) << n;
  }
}

// The system's rule for links in shared folders, kept whatever the system
// enforces: another user's link in a sticky folder that others may write
// is never followed, -f or not.
TEST_F(IoTest, LinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a link of another user";
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  std::string link = dir + "game.big";
  ASSERT_EQ(symlink((dir + "anywhere").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  for (int forced : {0, 1}) {
    SCOPED_TRACE(forced);
    output_stream s = stream_for(link);
    s.guard = {WRITES_BARE_DATA, forced, SV_VER_TTD, nullptr, 0};
    start_capture();
    EXPECT_EQ(open_output(1, &s), 1);
    Captured got = end_capture();
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "** Error: \"" + link +
                           "\" is a link in a shared folder owned by another user; it is not "
                           "followed.\n");
    EXPECT_FALSE(exists(dir + "anywhere"));
  }
  // The folder's owner's own link is followed, as the system follows it.
  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
  save(link, "new");
  EXPECT_EQ(read_file(dir + "anywhere"), "new");
}

TEST_F(IoTest, RegularFileAsStandardOutputEndsWhereTheDataEnds) {
  std::string path = dir + "out.big";
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    write_file(path, "old and longer content");
    int saved = dup(1);
    int fd = open(path.c_str(), append ? O_WRONLY | O_APPEND : O_WRONLY);
    ASSERT_GE(fd, 0);
    fflush(stdout);
    dup2(fd, 1);
    close(fd);
    output_stream s = output_for("-");
    s.guard = {WRITES_BARE_DATA, 0, SV_VER_TTD, nullptr, 0};
    init_channels();
    select_channels(MSG_MODE_STDERR);
    testing::internal::CaptureStderr();
    bool ok = open_output(1, &s) == 0 && write_text(&s, "new") == 0 && close_output(&s, 0) == 0;
    testing::internal::GetCapturedStderr();
    dup2(saved, 1);
    close(saved);
    init_channels();
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(path), append ? "old and longer contentnew" : "new");
  }
}
