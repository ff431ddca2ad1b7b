// The POSIX hand-off: the encoder is started as a child that outlives the
// tool, which ends as soon as the child runs.
#include "launch/command_text.h"
#include "launch/files.h"
#include "launch/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

bool fileExists(const char *name)
{
    return access(name, F_OK) == 0;
}

// The program is taken relative to the working directory, never from the
// search path, with the first extension for which a file exists; only that
// one is tried.
static bool findEncoder(char *path, size_t size)
{
    static const char *const extensions[] = {".com", ".exe", ".bat", ".cmd"};
    for (const char *extension : extensions) {
        snprintf(path, size, "./%s%s", encoderProgram, extension);
        if (fileExists(path))
            return true;
    }
    return false;
}

int launchEncoder(const char *chunksString, const EncoderFiles &files)
{
    char commandText[commandTextSize];
    if (!buildCommandText(chunksString, files, commandText,
                          sizeof commandText)) {
        fprintf(stderr,
                "cannot start the encoder %s: the chunks string "
                "is longer than %zu characters\n",
                encoderProgram,
                chunksRoomBeside(strlen(files.separated), strlen(files.page)));
        return -1;
    }
    // "./" + the name + a 4-character extension + the terminating zero.
    char program[2 + sizeof encoderProgram + 4];
    if (!findEncoder(program, sizeof program)) {
        fprintf(stderr,
                "cannot start the encoder %s: no %s.com, %s.exe, %s.bat or "
                "%s.cmd in the working directory\n",
                encoderProgram, encoderProgram, encoderProgram, encoderProgram,
                encoderProgram);
        return -1;
    }

    // A page left from an earlier run would pass for this run's result
    // should the encoder refuse output.sep without writing one.
    if (!removeIfPresent(files.page)) {
        fprintf(stderr,
                "cannot start the encoder %s: cannot remove the old %s: %s\n",
                encoderProgram, files.page, strerror(errno));
        return -1;
    }

    // argv[0] is the program; the command text supplies the rest.
    EncoderArguments arguments;
    splitCommandText(commandText, &arguments);
    char *argv[maxEncoderArguments + 2];
    argv[0] = program;
    for (int i = 0; i <= arguments.count; ++i)
        argv[i + 1] = arguments.words[i];

    // The tool ends without exit processing once the encoder runs, so
    // everything it printed must be out of its buffers first.
    fflush(stdout);
    fflush(stderr);
    pid_t encoder;
    const int error =
        posix_spawn(&encoder, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        errno = error;
        fprintf(stderr, "cannot start the encoder %s: %s\n", program,
                strerror(error));
        return -1;
    }
    _exit(0);
}
