// Runs a fuzz harness without libFuzzer, on its own seeds and on files
// (regression inputs) or every file of given directories; or writes the
// seeds out as the starting corpus of a fuzzing run.
//
//   <program> --seeds [path...]     replay the seeds, then each path
//   <program> --write-seeds <dir>   write seed-NNN files into dir
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{

void runOne(const std::string &bytes)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()),
                           bytes.size());
}

bool replayPath(const std::string &path, int *count)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        DIR *dir = opendir(path.c_str());
        if (dir == nullptr)
            return false;
        bool ok = true;
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ok &= replayPath(path + "/" + entry->d_name, count);
        closedir(dir);
        return ok;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    fprintf(stderr, "replaying %s\n", path.c_str());
    runOne(bytes.str());
    ++*count;
    return true;
}

bool writeSeeds(const std::string &dir)
{
    mkdir(dir.c_str(), 0755);
    const std::vector<std::string> seeds = seedInputs();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        snprintf(name, sizeof name, "/seed-%03zu", i);
        std::ofstream out(dir + name, std::ios::binary);
        out << seeds[i];
        if (!out)
            return false;
    }
    fprintf(stderr, "%zu seeds written to %s\n", seeds.size(), dir.c_str());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--write-seeds") == 0)
        return writeSeeds(argv[2]) ? 0 : 1;
    if (argc < 2 || strcmp(argv[1], "--seeds") != 0) {
        fprintf(stderr, "usage: %s --seeds [path...] | --write-seeds dir\n",
                argv[0]);
        return 2;
    }
    // A harness may change the working directory, so paths are made
    // absolute before the first input runs.
    std::vector<std::string> paths;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        char *path = realpath(argv[i], nullptr);
        if (path == nullptr) {
            fprintf(stderr, "cannot find %s\n", argv[i]);
            ok = false;
            continue;
        }
        paths.push_back(path);
        free(path);
    }
    const std::vector<std::string> seeds = seedInputs();
    for (const std::string &seed : seeds)
        runOne(seed);
    int count = 0;
    for (const std::string &path : paths)
        ok &= replayPath(path, &count);
    fprintf(stderr, "%zu seeds and %d files replayed\n", seeds.size(), count);
    return ok ? 0 : 1;
}
