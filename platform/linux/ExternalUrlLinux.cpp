#include "platform/ExternalUrl.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace kvx::platform {
namespace {

// The desktop's opener as the PATH finds it, resolved before forking so that the
// child only has to call what is safe after a fork in a threaded host.
std::string findOpener() {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string dir = rest.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/xdg-open";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

bool openUrlExternally(const std::string& url) {
    const std::string opener = findOpener();
    if (opener.empty()) return false;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};

    // The opener is started by a grandchild whose parent ends at once, so the host
    // is left no child to reap; a pipe closed on exec tells whether it started.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        close(status[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            execve(opener.c_str(), argv, environ);
            const int error = errno;
            [[maybe_unused]] ssize_t written = write(status[1], &error, sizeof error);
            _exit(127);
        }
        if (grandchild < 0) {
            const int error = errno;
            [[maybe_unused]] ssize_t written = write(status[1], &error, sizeof error);
        }
        _exit(0);
    }
    close(status[1]);
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(status[0]);
    return got == 0;  // end of file: the opener's image replaced the grandchild
}

}  // namespace kvx::platform
