#include "webview/linux/HelperProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "webview/HelperProtocol.h"

extern char** environ;

namespace webhost {

namespace {

struct StoppedHelpers {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

StoppedHelpers& stoppedHelpers() {
    static StoppedHelpers* list = new StoppedHelpers;  // outlives every static destructor
    return *list;
}

// True when the child has ended and is reaped, or is no child of ours any more (a
// host that reaps every child, or ignores SIGCHLD).
bool reaped(pid_t pid) {
    for (;;) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

void closeKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

void reapStoppedHelpers() {
    StoppedHelpers& list = stoppedHelpers();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.pids.erase(std::remove_if(list.pids.begin(), list.pids.end(), reaped), list.pids.end());
}

std::unique_ptr<HelperProcess> HelperProcess::start(const Launch& launch) {
    reapStoppedHelpers();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return nullptr;
    // The helper's end leaves the host close-on-exec and becomes descriptor 3 of the
    // helper alone; it is moved out of the way first, as dup2 onto itself would keep
    // the close-on-exec flag.
    const int helperEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, helperprotocol::kChannelFd + 7);
    closeKeepingErrno(ends[1]);
    if (helperEnd < 0) {
        closeKeepingErrno(ends[0]);
        return nullptr;
    }
    const std::string parent = std::to_string(launch.parentWindow);
    const std::string width = std::to_string(launch.width);
    const std::string height = std::to_string(launch.height);
    const std::string host = std::to_string(getpid());
    std::vector<char*> argv = {const_cast<char*>(launch.executable.c_str()), const_cast<char*>(parent.c_str()),
                               const_cast<char*>(width.c_str()), const_cast<char*>(height.c_str()),
                               const_cast<char*>(host.c_str())};
    if (launch.debug) argv.push_back(const_cast<char*>("debug"));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, helperEnd, helperprotocol::kChannelFd);
    posix_spawnattr_init(&attributes);
    // The host's blocked or ignored signals are its own business, not the helper's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int failed = posix_spawn(&child, launch.executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(helperEnd);
    if (failed != 0) {
        close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<HelperProcess>(new HelperProcess(ends[0], child));
}

HelperProcess::~HelperProcess() { stop(); }

void HelperProcess::stop() {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (child > 0) {
        kill(child, SIGKILL);
        if (!reaped(child)) {
            // Reaped later. Out of memory it is left to the host, which may reap every
            // child: nothing thrown leaves a stop, which destructors call.
            try {
                StoppedHelpers& list = stoppedHelpers();
                std::lock_guard<std::mutex> lock(list.mutex);
                list.pids.push_back(child);
            } catch (...) {
            }
        }
        child = -1;
    }
    reapStoppedHelpers();
}

}  // namespace webhost
