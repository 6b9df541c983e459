// Replays inputs through a fuzz target without libFuzzer: each argument is
// a file, or a folder whose files are taken in name order, and each goes
// once through LLVMFuzzerTestOneInput. The ordinary build compiles every
// target with this main and runs it over the seed corpus, so the targets
// keep compiling against the readers and the corpus keeps holding their
// invariants; finding new inputs is tools/run-fuzzers' work.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Optional in a target, as with libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> inputs_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return {path};
  std::vector<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') files.push_back(path + "/" + e->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool read_all(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  std::uint8_t block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes->insert(bytes->end(), block, block + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    for (const std::string& f : inputs_of(argv[i])) files.push_back(f);
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...  (no inputs found)\n", argv[0]);
    return 2;
  }
  // Initialisation may change the working directory: the paths above are
  // read first, so relative ones still name what was meant.
  std::vector<std::vector<std::uint8_t>> contents(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!read_all(files[i], &contents[i])) {
      std::fprintf(stderr, "cannot read %s\n", files[i].c_str());
      return 2;
    }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const std::vector<std::uint8_t>& bytes : contents)
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  std::fprintf(stderr, "%zu inputs replayed\n", contents.size());
  return 0;
}
