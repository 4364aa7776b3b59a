// Stands in for a new build of the launcher in tests of the self-update: writes
// the arguments it was started with, one per line, then the restart marker's
// value, to "<its own path>.args" (whole, through a rename), and exits 0.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 1) return 1;
    const std::string target = std::string(argv[0]) + ".args";
    const std::string temp = target + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
        const char* marker = std::getenv("ALMAROQ_UPDATED_TO");
        out << "ALMAROQ_UPDATED_TO=" << (marker != nullptr ? marker : "") << '\n';
        if (!out) return 1;
    }
    return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : 1;
}
