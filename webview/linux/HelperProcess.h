#pragma once
// The browser helper as a child process of the host, and the host's end of the
// channel to it. Starting it blocks only for the spawn; nothing here ever waits for
// the helper, and a child that has ended is reaped whenever one is started or stopped.

#include <sys/types.h>

#include <memory>
#include <string>

namespace webhost {

class HelperProcess {
public:
    struct Launch {
        std::string executable;
        unsigned long parentWindow = 0;  // X11 window id
        int width = 640;
        int height = 480;
        bool debug = false;
    };

    // Null when the socket pair or the spawn fails (no such executable).
    static std::unique_ptr<HelperProcess> start(const Launch& launch);
    // stop().
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Non-blocking, close-on-exec; -1 once stopped.
    int channel() const { return fd; }
    pid_t pid() const { return child; }
    // Closes the channel and kills the helper (its window goes with its display
    // connection); reaped now if it has ended, else later.
    void stop();

private:
    HelperProcess(int channelFd, pid_t pid) : fd(channelFd), child(pid) {}
    int fd;
    pid_t child;
};

// Reaps every stopped helper that has ended since.
void reapStoppedHelpers();

}  // namespace webhost
