// Replays fuzz inputs without libFuzzer: every file named on the command line,
// or every file in a directory named there, goes once through the fuzz
// target.  The seed corpus runs this way in every build, sanitized or not.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: host_fuzz_replay FILE_OR_DIRECTORY...\n");
        return 2;
    }
    // Every input is read before the first runs: a name that cannot be read
    // is a fault, not an empty input.
    std::vector<std::vector<char>> contents;
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.is_open() || file.bad() || fs::is_directory(path)) {
            std::fprintf(stderr, "host_fuzz_replay: cannot read %s: %s\n", path.c_str(),
                         fs::exists(path) ? "not a readable file" : "no such file");
            return 2;
        }
        contents.push_back(std::move(bytes));
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path& path = inputs[i];
        const std::vector<char>& bytes = contents[i];
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::fprintf(stderr, "replayed %s (%zu bytes)\n", path.filename().c_str(), bytes.size());
    }
    return 0;
}
