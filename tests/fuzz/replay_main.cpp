// Runs a fuzz target over every file of the directories (or files) named on the command line,
// so that the seed corpus and every input a fuzzer once found are replayed by ctest.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static int run_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty vector has no data(): hand the target a valid pointer all the same.
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int failures = 0;
    long inputs = 0;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path root(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_regular_file(root, ec)) {
            failures += run_file(root);
            inputs++;
            continue;
        }
        if (!std::filesystem::is_directory(root, ec))
            continue;  // regress/ exists only once a fuzzer has found something
        std::vector<std::filesystem::path> files;
        for (auto &e : std::filesystem::recursive_directory_iterator(root, ec))
            if (e.is_regular_file())
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto &f : files) {
            failures += run_file(f);
            inputs++;
        }
    }
    std::printf("replayed %ld inputs\n", inputs);
    if (inputs == 0) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    return failures ? 1 : 0;
}
