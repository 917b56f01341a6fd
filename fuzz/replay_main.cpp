// Replays inputs through a fuzz target without libFuzzer, so that the
// ordinary test build runs the regression inputs and the seed corpora.
// Arguments are files or directories (every regular file in them, in name
// order, names starting with "." skipped). Each file is handed over in a
// buffer of exactly its size. Exits 0 once every input has run; a broken
// property or a failed check inside the program stops the process.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static void collect(const std::string &path, std::vector<std::string> *files) {
  if (!is_dir(path)) {
    files->push_back(path);
    return;
  }
  DIR *d = opendir(path.c_str());
  if (d == nullptr) {
    fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    exit(2);
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) collect(path + "/" + n, files);
}

static bool read_file(const std::string &path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

int main(int argc, char **argv) {
  // Every name is read before the first run: a target may change directory.
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) collect(argv[i], &files);
  std::vector<std::vector<uint8_t>> inputs(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    if (!read_file(files[i], &inputs[i])) {
      fprintf(stderr, "replay: cannot read %s\n", files[i].c_str());
      return 2;
    }
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  for (size_t i = 0; i < inputs.size(); i++) {
    fprintf(stderr, "replay: %s\n", files[i].c_str());
    // A buffer of exactly the input's size, so that a read past its end is
    // caught in a sanitizer build.
    std::vector<uint8_t> exact(inputs[i]);
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
  }
  fprintf(stderr, "replay: %zu input(s) ran\n", inputs.size());
  return 0;
}
