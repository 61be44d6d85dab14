// Test helper: writes its arguments (after the program name), each followed
// by a NUL, into the file named by VEL_ARGDUMP, through a temporary file
// renamed at the end so that a reader never sees half of it. The current
// folder comes first, on its own line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* out = getenv("VEL_ARGDUMP");
    if (!out)
        return 2;
    std::string tmp = std::string(out) + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f)
        return 3;
    char cwd[4096];
    fprintf(f, "%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (int i = 1; i < argc; ++i)
        fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
    fclose(f);
    return rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
