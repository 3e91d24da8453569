// Stands in for a follow-on program: writes its argument vector, one NUL-ended
// argument after another, to the file named by ARGV_RECORDER_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const char *log = std::getenv("ARGV_RECORDER_LOG");
    if (!log)
        return 2;
    std::FILE *out = std::fopen(log, "wb");
    if (!out)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    return std::fclose(out) == 0 ? 0 : 4;
}
