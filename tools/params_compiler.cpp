// Turns a readable list of parameter definitions into the binary definition file the
// program loads: 37-byte records (name length, 32 name bytes, offset little-endian,
// size, flags), no header.
//   params_compiler <input.txt> <output file>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: params_compiler <input.txt> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "params_compiler: cannot read %s\n", argv[1]);
        return 1;
    }
    // The records are gathered in memory first, so a bad line ends the program before any output
    // file is opened and an earlier output stays as it was.
    std::vector<uint8_t> bytes;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        // Skipped lines are counted too, so that an error message gives the line number an editor
        // shows.
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        unsigned offset = 0, size = 0, flags = 0;
        // Catches lines of blanks only, including the lone carriage return left by an empty line
        // with Windows line endings.
        if (!(fields >> name)) continue;
        // These limits are the widths of the record's fields: 32 name bytes, two offset bytes, and
        // one byte each for size and flags. Without them the name could overrun the record and the
        // numbers would be cut short.
        if (!(fields >> offset >> size >> flags) || name.size() > 32 || offset > 0xFFFF ||
            size > 0xFF || flags > 0xFF) {
            std::fprintf(stderr,
                         "%s:%d: expected: name (at most 32 characters) offset size flags\n",
                         argv[1], lineNumber);
            return 1;
        }
        // Starting from zeros pads a short name to its full 32 bytes.
        uint8_t record[37] = {};
        record[0] = uint8_t(name.size());
        for (size_t i = 0; i < name.size(); ++i)
            record[1 + i] = uint8_t(name[i]);
        // An offset of 300 is 0x012C and is stored as 0x2C, then 0x01, whatever the byte order of
        // the machine.
        record[33] = uint8_t(offset & 0xFF);
        record[34] = uint8_t(offset >> 8);
        record[35] = uint8_t(size);
        record[36] = uint8_t(flags);
        bytes.insert(bytes.end(), record, record + 37);
    }
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        // The inner block closes the stream before the rename, which Windows may refuse for an
        // open file. The temporary file sits beside the target, so the rename stays within one
        // directory.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "params_compiler: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    // std::filesystem::rename replaces an existing file on Windows too, where std::rename
    // refuses to.
    std::error_code renamed;
    std::filesystem::rename(temporary, argv[2], renamed);
    if (renamed) {
        std::fprintf(stderr, "params_compiler: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
