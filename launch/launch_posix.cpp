// Starting the encoder on POSIX systems: it runs as a child that outlives
// the tool, which ends as soon as the child runs.
#include "launch/command_text.h"
#include "launch/files.h"
#include "launch/launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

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

static LaunchFailure failure(LaunchFault fault, int error)
{
    LaunchFailure failure = {fault, error, ""};
    return failure;
}

LaunchFailure launchEncoder(const char *chunksString, const EncoderFiles &files)
{
    char commandText[commandTextSize];
    if (!buildCommandText(chunksString, files, commandText, sizeof commandText))
        return failure(launchChunksTooLong, 0);
    char program[encoderPathSize];
    if (!findEncoder(program, sizeof program))
        return failure(launchNoEncoder, 0);

    // A page left from an earlier run would pass for this run's result
    // should the encoder refuse output.sep without writing one.
    if (!removeIfPresent(files.page))
        return failure(launchOldPageStays, errno);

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
        LaunchFailure refused = failure(launchNotStarted, error);
        memcpy(refused.program, program, sizeof program);
        return refused;
    }
    _exit(0);
}
