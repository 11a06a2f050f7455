// Runs a fuzz target without libFuzzer: every seed file in the folder given, then
// deterministic random and mutated inputs. A crash or sanitizer report fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Feeds the linked fuzz target each file of the folder named by the first argument, then 3000
// inputs made by changing those seeds. The target's return value is ignored: a failure shows as a
// crash that ends the process before main returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> seeds;
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    }
    // Without a folder or files a single empty seed is used, which also keeps the modulo below
    // from dividing by zero.
    if (seeds.empty()) seeds.emplace_back();
    for (const auto& seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());

    // The fixed seed repeats the same random numbers on each run.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> input = seeds[round % seeds.size()];
        const int edits = 1 + int(random() % 8);
        for (int i = 0; i < edits; ++i) {
            // The position may equal the size: inserting there appends, while erasing and
            // overwriting skip it.
            const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 3) {
            case 0:
                input.insert(input.begin() + at, uint8_t(random()));
                break;
            case 1:
                if (at < input.size()) input.erase(input.begin() + at);
                break;
            default:
                if (at < input.size()) input[at] = uint8_t(random());
                break;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and 3000 mutations ran clean\n", seeds.size());
    return 0;
}
