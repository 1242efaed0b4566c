#pragma once
// Runs a piece of a test in a forked child with a time limit, so that a regression that hangs or
// grows without bound fails that test instead of stalling the whole suite.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vellox::jinja::testing {

// `fn`'s result as the child returned it, or "timeout after N s" / "child failed".
inline std::string run_in_child(const std::function<std::string()>& fn, unsigned timeout_seconds = 20) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        alarm(timeout_seconds);
        std::string out = fn();
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "timeout after " + std::to_string(timeout_seconds) + " s";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return out;
}

}  // namespace vellox::jinja::testing
